// The application's part of the device link: the device dialog and the start-up read.
#include "app/app.h"

void TMyApp::readDeviceAtStart() {}
void TMyApp::mikrokontrol() {}
