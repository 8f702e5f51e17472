// The application's part of the settings subsystem: the store at start-up, the text
// forms, the control panel and the zone edits.
#include "app/app.h"

void TMyApp::startSettings() {}
void TMyApp::initdata(unsigned char*) {}
unsigned char TMyApp::hex(unsigned char d) { return static_cast<unsigned char>((d / 10) * 16 + d % 10); }
unsigned char TMyApp::dec(unsigned char d) { return static_cast<unsigned char>((d / 16) * 10 + d % 16); }
void TMyApp::myDialog() {}
void TMyApp::closePanel() {}
void TMyApp::checkzone1() {}
void TMyApp::checkzone2() {}
int TMyApp::calcData1(hDialogData*) { return 0; }
int TMyApp::calcData2(hDialogData*) { return 0; }
