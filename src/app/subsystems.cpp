// The application's links into the subsystems: settings, device, files and views.
#include "app/app.h"

void TMyApp::startSettings() {}
void TMyApp::createViews() {}
void TMyApp::showViewsAndReadDevice() {}
void TMyApp::updateClock() {}
void TMyApp::closePanel() {}
void TMyApp::fileOperations() {}
void TMyApp::initdata(unsigned char*) {}
unsigned char TMyApp::hex(unsigned char d) { return static_cast<unsigned char>((d / 10) * 16 + d % 10); }
unsigned char TMyApp::dec(unsigned char d) { return static_cast<unsigned char>((d / 16) * 10 + d % 16); }
void TMyApp::myDialog() {}
void TMyApp::checkzone1() {}
void TMyApp::checkzone2() {}
int TMyApp::calcData1(hDialogData*) { return 0; }
int TMyApp::calcData2(hDialogData*) { return 0; }
void TMyApp::mikrokontrol() {}
bool TMyApp::savedata() { return true; }
void TMyApp::loaddata() {}
void TMyApp::loadConfig() {}
