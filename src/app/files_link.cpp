// The application's part of the files subsystem: data files and the configuration.
#include "app/app.h"
#include "device/driver.h"
#include "files/config.h"
#include "files/ui/file_operations.h"
#include "settings/store.h"
#include "tv/execdialog.h"

void TMyApp::fileOperations() {
  // The dialog answers with stock commands: cmYes means save, cmNo means load, and anything else
  // leaves the settings alone.
  switch (execDialog(fileDialog(), nullptr)) {
    case cmYes: savedata(); break;
    case cmNo: loaddata(); break;
    default: break;
  }
}

bool TMyApp::savedata() { return files::ui::saveSettings(); }

void TMyApp::loaddata() {
  if (files::ui::loadSettings()) settingsChanged();
}

void TMyApp::loadConfig() {
  *ConfigData = files::loadConfigFile(files::configFileName);
  // setmodem() takes no arguments, so speed, format and port are handed to the driver before it is
  // called.
  driver.RS_sebes = static_cast<int16_t>(ConfigData->SpeedData);
  driver.RS_format = static_cast<int16_t>(ConfigData->Format);
  driver.port(ConfigData->ComData);
  driver.setmodem();
}
