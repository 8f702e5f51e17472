// The application's part of the files subsystem: data files and the configuration.
#include "app/app.h"
#include "device/driver.h"
#include "files/config.h"

void TMyApp::fileOperations() {}
bool TMyApp::savedata() { return true; }
void TMyApp::loaddata() {}
void TMyApp::loadConfig() {
  *ConfigData = files::loadConfigFile(files::configFileName);
  RS_sebes = static_cast<int16_t>(ConfigData->SpeedData);
  RS_format = static_cast<int16_t>(ConfigData->Format);
  port(ConfigData->ComData);
  setmodem();
}
