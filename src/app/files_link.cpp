// The application's part of the files subsystem: data files and the configuration.
#include "app/app.h"

void TMyApp::fileOperations() {}
bool TMyApp::savedata() { return true; }
void TMyApp::loaddata() {}
void TMyApp::loadConfig() {}
