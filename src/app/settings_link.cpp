// The application's part of the settings subsystem: the store at start-up, the text
// forms, the control panel and the zone edits.
#include <cstring>

#include "app/app.h"
#include "settings/encoding.h"
#include "settings/store.h"
#include "settings/ui/control_panel.h"
#include "settings/ui/zone_dialog.h"
#include "settings/validation.h"

void TMyApp::startSettings() {
  // Working settings and reference copy start equal, at the built-in defaults.
  unsigned char init[sizeof(sets)];
  std::memcpy(init, &settings::defaults, sizeof init);
  std::memcpy(stp, init, sizeof init);
  std::memcpy(stpm, init, sizeof init);
  initdata(init);
}

void TMyApp::initdata(unsigned char* datas) { settings::initdata(datas); }
unsigned char TMyApp::hex(unsigned char d) { return settings::hex(d); }
unsigned char TMyApp::dec(unsigned char d) { return settings::dec(d); }

void TMyApp::myDialog() {
  // One panel at most: asked for again, the open one comes to the front.
  if (md) {
    md->select();
    return;
  }
  md = static_cast<TDialog*>(validView(controlPanel()));
  if (md) deskTop->insert(md);
}

void TMyApp::closePanel() {
  // Nothing to do when no panel is open (destroy ignores null).
  TObject::destroy(md);
  md = nullptr;
}

void TMyApp::checkzone1() {
  if (settings::editZone(settings::Zone::Day)) settingsChanged();
}

void TMyApp::checkzone2() {
  if (settings::editZone(settings::Zone::Night)) settingsChanged();
}
int TMyApp::calcData1(hDialogData* data) { return settings::calcData1(data); }
int TMyApp::calcData2(hDialogData* data) { return settings::calcData2(data); }
