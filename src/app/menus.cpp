// The status line, the menu bar, the desktop background and the event filter with the
// F1 help step.
#include <fstream>

#include "app/app.h"
#include "platform/codepage.h"
#include "tv/msgbox.h"

using platform::toCp;

Boolean TMyApp::helpInUse = False;

namespace {

// The desktop is filled with the dark shade block whatever pattern it was made with.
class TMyBackground : public TBackground {
 public:
  explicit TMyBackground(const TRect& r) : TBackground(r, '\xB2') {}
  void draw() override {
    TDrawBuffer b;
    b.moveChar(0, '\xB2', static_cast<uchar>(getColor(1)), size.x);
    writeLine(0, 0, size.x, size.y, b);
  }
};

TBackground* createBackground(TRect r) { return new TMyBackground(r); }

}  // namespace

TStatusLine* TMyApp::initStatusLine(TRect r) {
  r.a.y = r.b.y - 1;
  std::vector<TStatusItem> items = {
      {toCp("  ~F1~ Help │ "), kbF1, cmHelp},
      {toCp("~F3~ Adatok │ "), kbF3, cmAdatok},
      {toCp("~F6~ Mikrogép │ "), kbF6, cmMikro},
      {toCp("~F10~ Kilépés │ "), kbF10, cmKilep},
  };
  return new TStatusLine(r, {TStatusDef{0, 0xFFFF, items}});
}

TMenuBar* TMyApp::initMenuBar(TRect r) {
  r.b.y = r.a.y + 1;
  std::vector<TSubMenu> menus;
  menus.push_back(TSubMenu(toCp("~A~datok"), 0) + makeMenuItem(toCp("Adatok"), cmAdatok, kbF3, hcNoContext, "F3"));
  menus.push_back(TSubMenu(toCp("~M~ikrogep"), 0) + makeMenuItem(toCp("Mikrogép"), cmMikro, kbF6, hcNoContext, "F6"));
  menus.push_back(TSubMenu(toCp("~K~ilépés"), 0) + makeMenuItem(toCp("Kilepes"), cmKilep, kbF10, hcNoContext, "F10"));
  return new TMenuBar(r, std::move(menus));
}

TDeskTop* TMyApp::initDeskTop(TRect r) {
  r.a.y++;
  r.b.y--;
  return new TDeskTop(r, &createBackground);
}

void TMyApp::getEvent(TEvent& event) {
  TApplication::getEvent(event);
  // Only the left button acts: other presses, and presses with more than one button
  // held, are dropped everywhere.
  if (event.what == evMouseDown && event.mouse.buttons != mbLeftButton) event.what = evNothing;
  if (event.what == evCommand && event.message.command == cmHelp && !helpInUse) {
    struct InUse {
      InUse() { helpInUse = True; }
      ~InUse() { helpInUse = False; }
    } inUse;
    showHelp();
    clearEvent(event);
  }
}
