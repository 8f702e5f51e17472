// The application's part of the views: the settings panel and the clock line.
#include "app/app.h"

void TMyApp::createViews() {}
void TMyApp::showPanel() {}
void TMyApp::updateClock() {}
