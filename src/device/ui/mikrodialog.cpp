#include "device/ui/mikrodialog.h"

#include <cstdio>
#include <cstring>

#include "device/driver.h"
#include "device/messages.h"
#include "device/port_text.h"
#include "files/ui/configdialog.h"
#include "platform/codepage.h"
#include "settings/message_text.h"
#include "settings/store.h"
#include "tv/controls.h"
#include "tv/msgbox.h"
#include "tv/program.h"

using settings::centredText;

namespace {

constexpr ushort kError = mfError | mfOKButton;
constexpr ushort kInformation = mfInformation | mfOKButton;
constexpr ushort kConfirmation = mfConfirmation | mfOKButton;

void transferError() { messageBox(centredText(device::messages::transferError), kError); }

// The port could not be opened (or went away): say which and why, instead of waiting
// out time-outs on a line that is not there.
void portError(const device::Driver& driver) {
  const platform::SerialFault& f = driver.portFault();
  std::string where = f.path;
  if (!f.target.empty()) where += " -> " + f.target;
  // Wider than the usual box: a device server's URL and its reasons need the room.
  TRect r(0, 0, 60, 9);
  if (TProgram::deskTop) r.move((TProgram::deskTop->size.x - 60) / 2, (TProgram::deskTop->size.y - 9) / 2);
  messageBoxRect(r, centredText({device::messages::portUnusable, f.port + ": " + where, device::portFaultReason(f)}),
                 kError);
}

// The screen as it stands before an exchange blocks the program for its duration.
void showScreenNow() {
  if (TProgram::application) TProgram::application->flushScreen();
}

}  // namespace

mikroDialog::mikroDialog(const TRect& r, std::string_view aTitle, device::Driver& driver)
    : TDialog(r, aTitle), driver_(driver) {
  bank.fill(0);
}

int mikroDialog::readmikro() {
  showScreenNow();
  switch (device::readExchange(driver_, bank)) {
    case device::Outcome::UserBreak: messageBox(centredText(device::messages::userBreak), kError); break;
    case device::Outcome::Timeout: messageBox(centredText(device::messages::timeout), kError); break;
    case device::Outcome::NoPort: portError(driver_); break;
    case device::Outcome::TransferError: transferError(); break;
    case device::Outcome::Ok:
      std::memcpy(stp, &bank[device::kSettingsAt], device::kSettingsSize);
      std::memcpy(stpm, &bank[device::kSettingsAt], device::kSettingsSize);
      idop->perc = bank[device::kClockMinute];
      idop->ora = bank[device::kClockHour];
      messageBox(centredText(device::messages::readDone), kConfirmation);
      mikrostat = true;
      return 0;
  }
  mikrostat = false;
  return -1;
}

int mikroDialog::write() { return device::sendFrame(driver_, bank) == device::Outcome::Ok ? 0 : -1; }

namespace {

void noConnection() { messageBox(centredText(device::messages::noConnection), kConfirmation); }

// Tells the user how an upload went and returns the new mikrostat. A failed handshake
// is reported as no connection (unless that was told already); the frame's outcome
// follows when a frame went out.
bool reportUpload(const device::Driver& driver, const device::Upload& u, std::string_view doneText,
                  bool noConnectionTold = false) {
  if (u.handshake == device::Outcome::NoPort || u.frame == device::Outcome::NoPort) {
    portError(driver);
    return false;
  }
  if (u.handshake != device::Outcome::Ok && !noConnectionTold) noConnection();
  if (!u.frame) return false;
  if (*u.frame != device::Outcome::Ok) {
    transferError();
    return false;
  }
  messageBox(centredText({doneText}), kConfirmation);
  return true;
}

}  // namespace

void mikroDialog::writesetting() {
  showScreenNow();
  // The frame goes out even after a failed handshake, once its box has been closed;
  // both outcomes are shown.
  bool told = false;
  auto tellFailedHandshake = [&](device::Outcome h) {
    if (h == device::Outcome::NoPort) return;  // the port's own box says more
    noConnection();
    told = true;
    showScreenNow();
  };
  const device::Upload u = device::uploadSettings(driver_, bank, reinterpret_cast<const uint8_t*>(setpoint[0]),
                                                  /*frameAfterBreak=*/true, tellFailedHandshake);
  mikrostat = reportUpload(driver_, u, "Beállítási adatok feltöltve", told);
}

void mikroDialog::writetime() {
  showScreenNow();
  // Without the handshake no frame goes out: the user is told there is no connection.
  mikrostat =
      reportUpload(driver_, device::uploadClock(driver_, bank, idop->perc, idop->ora), "Idő és dátum feltöltve");
}

int mikroDialog::readtime() {
  if (readmikro() == 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x.%x", bank[device::kClockHour], bank[device::kClockMinute]);
    messageBox(centredText({std::string(device::messages::deviceTime) + digits}), kInformation);
  }
  return 0;
}

void mikroDialog::saveConfig() { ::saveConfig(driver_); }

void mikroDialog::handleEvent(TEvent& event) {
  TDialog::handleEvent(event);
  if (event.what == evCommand) {
    switch (event.message.command) {
      case cmDatatolt: readmikro(); break;
      case cmOraallit: writetime(); break;
      case cmOraolvas: readtime(); break;
      case cmDataallit: writesetting(); break;
      case cmHom: homkibe = !homkibe; break;
      case cmKonfig: runConfigDialog(driver_); break;
      default: break;
    }
  }
  clearEvent(event);
}

void insertDeviceButtons(mikroDialog* d) {
  struct ButtonRow {
    int y;
    const char* text;
    ushort command;
  };
  const ButtonRow rows[] = {
      {1, "~P~ontos idö letöltése", cmOraallit},
      {3, "P~o~ntos idö kiolvasasa", cmOraolvas},
      {5, "~V~ezérlö adatok feltöltése", cmDataallit},
      {7, "Vezérlö adatok ~k~iolvasása", cmDatatolt},
      {9, "~H~ömérséklet beolvasás", cmHom},
      {11, "Soros port ~k~onfiguráció", cmKonfig},
      {13, "Vissza", cmCancel},
  };
  for (const ButtonRow& s : rows) {
    auto* b = new TButton(TRect(5, s.y, 35, s.y + 2), platform::toCp(s.text), s.command, bfNormal);
    b->options |= ofSelectable;
    d->insert(b);
  }
}
