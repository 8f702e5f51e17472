// The application's part of the device link: the device dialog and the start-up read.
#include "app/app.h"
#include "device/ui/mikrodialog.h"
#include "platform/codepage.h"
#include "settings/store.h"

void TMyApp::readDeviceAtStart() {
  // A dialog that is never shown: only its exchange buffer is used.
  mikrod = new mikroDialog(TRect(0, 0, 1, 1), "", driver);
  TDisposer dispose(mikrod);
  if (mikrod->readmikro() == 0) settingsChanged();
}

void TMyApp::mikrokontrol() {
  mikrod = new mikroDialog(TRect(10, 10, 50, 26), platform::toCp("Mikrogép"), driver);
  mikrod->options |= ofCentered;
  mikrod->flags = 0;
  insertDeviceButtons(mikrod);
  mikrod->helpCtx = hcMikro;
  TDisposer dispose(mikrod);
  deskTop->execView(mikrod);
  // The latest exchange since program start decides, whether or not it ran now.
  if (mikrostat) settingsChanged();
}
