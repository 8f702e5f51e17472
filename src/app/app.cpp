#include "app/app.h"

#include "device/driver.h"
#include "device/line_trace.h"
#include "files/file_errors.h"
#include "settings/message_text.h"
#include "tv/execdialog.h"
#include "tv/msgbox.h"

TMyApp::TMyApp(TPlatform& platform, device::Driver& lineDriver)
    : TApplication(platform, TProgInit{&TMyApp::initStatusLine, &TMyApp::initMenuBar, &TMyApp::initDeskTop}),
      driver(lineDriver) {
  MsgBoxText::errorText = "Hiba !";
  MsgBoxText::confirmText = " Rendben ";
  startSettings();                  // defaults into stp and stpm, text forms
  loadConfig();                     // hom.cfg programs the serial port
  createViews();                    // hidden settings panel, clock line
  execDialog(Tarnavik(), nullptr);  // the about box
  showPanel();                      // the panel with the defaults
  readDeviceAtStart();              // the first read of the device
}

TMyApp::~TMyApp() = default;

void TMyApp::idle() {
  TApplication::idle();
  updateClock();
  warnOfTraceFailure();
}

void TMyApp::warnOfTraceFailure() {
  device::LineTrace* trace = driver.trace();
  platform::Error e;
  if (!trace || !trace->takeWriteWarning(e)) return;
  messageBox(settings::centredText({"A nyomkövetési fájl", "nem írható:", files::fileErrorReason(e)}),
             mfError | mfOKButton);
}

void TMyApp::handleEvent(TEvent& event) {
  TApplication::handleEvent(event);
  if (event.what != evCommand) {
    clearEvent(event);
    return;
  }
  switch (event.message.command) {
    case cmCancel: closePanel(); break;
    case cmMikro: mikrokontrol(); break;
    case cmFile: fileOperations(); break;
    case cmZone1: checkzone1(); break;
    case cmZone2: checkzone2(); break;
    case cmAdatok: myDialog(); break;
    case cmKilep: exitFlow(); break;
    default: return;  // left for the framework's defaults
  }
  clearEvent(event);
}

void TMyApp::exitFlow() {
  if (execDialog(kilepDialog(), nullptr) != cmOK) return;
  if (execDialog(mentesDialog(), nullptr) == cmOK && !savedata()) {
    // The user asked to keep the settings and they could not be written: stay, so
    // that they can be saved elsewhere or the save tried again.
    return;
  }
  TEvent e;
  e.what = evCommand;
  e.message.command = cmQuit;
  putEvent(e);
}
