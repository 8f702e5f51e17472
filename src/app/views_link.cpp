// The application's part of the views: the settings panel and the clock line.
#include "app/app.h"
#include "settings/store.h"
#include "views/clockview.h"
#include "views/infoview.h"

void TMyApp::createViews() {
  info = new TInfoView(TRect(7, 4, 34, 19));
  info->setState(sfShadow, True);
  info->options |= ofFramed;
  info->hide();
  TView* accepted = validView(info);
  info = static_cast<TInfoView*>(accepted);
  if (info) deskTop->insert(info);

  clock = new TClockView(TRect(40, 0, 80, 1));
  insert(clock);
}

void TMyApp::showPanel() {
  if (info) info->show();
}

void TMyApp::settingsChanged() {
  if (info) info->update();
  initdata(reinterpret_cast<unsigned char*>(stp));
}

void TMyApp::updateClock() {
  if (clock) clock->update();
}
