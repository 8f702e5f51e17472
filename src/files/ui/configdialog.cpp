/*
 * Builds the serial settings dialog, runs it on the shared ConfigData record and passes a
 * confirmed choice to the driver and the file. The radio-button positions are the stored indexes,
 * so the order of the lists and of their items must match the fields of cDialogData and the
 * driver's numbering.
 */
#include "files/ui/configdialog.h"

#include <initializer_list>
#include <iterator>

#include "device/driver.h"
#include "files/config.h"
#include "platform/codepage.h"
#include "tv/cluster.h"
#include "tv/controls.h"
#include "tv/execdialog.h"
#include "tv/label.h"
#include "tv/msgbox.h"
#include "ui/commands.h"

namespace {

// The PC told the number of its serial ports in the BIOS equipment word; there is no
// such word here, so the list offers all four ports.
int comports() { return files::portCount; }

// Walks the texts backwards because each new item takes its successor: for A, B, C it creates C
// first and returns A, the head of the list. An empty list gives null.
TSItem* items(std::initializer_list<const char*> utf8Texts) {
  TSItem* list = nullptr;
  for (auto it = std::rbegin(utf8Texts); it != std::rend(utf8Texts); ++it) list = new TSItem(platform::toCp(*it), list);
  return list;
}

// A radio-button list with its label above it.
void insertList(TDialog* d, const TRect& listBounds, TSItem* list, const TRect& labelBounds, const char* utf8Label) {
  auto* buttons = new TRadioButtons(listBounds, list);
  d->insert(buttons);
  d->insert(new TLabel(labelBounds, platform::toCp(utf8Label), buttons));
}

}  // namespace

TDialog* createConfigDialog() {
  auto* d = new TDialog(TRect(0, 0, 59, 12), platform::toCp("Konfiguráció"));
  d->flags = 0;
  d->options |= ofCentered;
  insertList(d, TRect(2, 2, 12, 7), items({" 600", "1200", "2400", "4800", "9600"}), TRect(2, 1, 12, 2), "~S~ebesség");
  insertList(d, TRect(14, 2, 25, 2 + comports()), items({"COM 1", "COM 2", "COM 3", "COM 4"}), TRect(14, 1, 24, 2),
             "~P~ortok");
  // Item order is the format index: no, even, odd parity in pairs of 1 and 2 stop bits, so the
  // default 3 selects 2 stop bits with even parity.
  insertList(d, TRect(27, 2, 57, 8),
             items({" 8bit / 1stop / nincs    ", " 8bit / 2stop / nincs    ", " 8bit / 1stop / páros    ",
                    " 8bit / 2stop / páros    ", " 8bit / 1stop / páratlan ", " 8bit / 2stop / páratlan "}),
             TRect(27, 1, 45, 2), "~F~ormátum");
  d->insert(new TButton(TRect(6, 9, 16, 11), "~O~K", cmOK, bfDefault));
  d->insert(new TButton(TRect(44, 9, 54, 11), "~V~issza", cmCancel, bfNormal));
  d->selectNext(False);  // from the speed list to the port list
  d->helpCtx = hcKonfig;
  return d;
}

ushort runConfigDialog(device::Driver& driver) {
  ushort result = execDialog(createConfigDialog(), ConfigData);
  if (result != cmOK) return result;
  // The driver gets its settings before the save, so they stay in force for this run even if the
  // file cannot be written.
  driver.format(ConfigData->Format);
  driver.port(ConfigData->ComData);
  driver.sebes(ConfigData->SpeedData);
  driver.setmodem();
  saveConfig(driver);
  return result;
}

void saveConfig(device::Driver& driver) {
  if (const platform::Error error = files::saveConfigFile(files::configFileName, *ConfigData)) {
    messageBox(files::configSaveFailedText(error), mfError | mfOKButton);
    return;
  }
  // Reached only after a successful write; on the OK path this is the second setmodem call.
  driver.setmodem();
}
