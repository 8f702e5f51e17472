#include "tv/menus.h"

#include <algorithm>

#include "tv/palettes.h"
#include "tv/program.h"

TSubMenu::TSubMenu(std::string_view name, ushort keyCode, ushort helpCtx) {
  menu.name = std::string(name);
  menu.keyCode = keyCode;
  menu.helpCtx = helpCtx;
}

TSubMenu& TSubMenu::operator+(const TMenuItem& item) {
  menu.subItems.push_back(item);
  return *this;
}

TMenuItem makeMenuItem(std::string_view name, ushort command, ushort keyCode, ushort helpCtx,
                       std::string_view param) {
  TMenuItem m;
  m.name = std::string(name);
  m.command = command;
  m.keyCode = keyCode;
  m.helpCtx = helpCtx;
  m.param = std::string(param);
  return m;
}

TMenu& operator+(TMenu& m, const TSubMenu& s) {
  m.items.push_back(s.menu);
  return m;
}

namespace {

// The pull-down box of one menu, run modally by the menu bar. It ends with the chosen
// command, 0 when closed, or one of the two codes below to move to a neighbour menu.
constexpr ushort kMenuLeft = 0xFFFE, kMenuRight = 0xFFFD;

class TMenuBox : public TView {
 public:
  TMenuBox(const TRect& bounds, const TMenuItem& menu) : TView(bounds), menu_(menu) {
    state |= sfShadow;
    options |= ofSelectable;
    eventMask = 0xFFFF;
  }
  TPalette getPalette() const override { return pal::kMenu; }

  void draw() override {
    uchar normal = static_cast<uchar>(getColor(1));
    TDrawBuffer b;
    b.moveChar(0, '\xC4', normal, size.x);
    b.putChar(0, '\xDA');
    b.putChar(size.x - 1, '\xBF');
    writeLine(0, 0, size.x, 1, b);
    int y = 1;
    for (size_t i = 0; i < menu_.subItems.size(); ++i, ++y) {
      const TMenuItem& it = menu_.subItems[i];
      bool chosen = static_cast<int>(i) == sel_;
      TAttrPair colors = chosen ? getColor(0x0604) : getColor(0x0301);
      TDrawBuffer r;
      r.moveChar(0, ' ', static_cast<uchar>(colors & 0xFF), size.x);
      r.moveCStr(2, it.name, colors);
      if (!it.param.empty())
        r.moveStr(size.x - 2 - static_cast<int>(it.param.size()), it.param,
                  static_cast<uchar>(colors & 0xFF));
      r.moveChar(0, '\xB3', normal, 1);
      r.moveChar(size.x - 1, '\xB3', normal, 1);
      writeLine(0, y, size.x, 1, r);
    }
    TDrawBuffer e;
    e.moveChar(0, '\xC4', normal, size.x);
    e.putChar(0, '\xC0');
    e.putChar(size.x - 1, '\xD9');
    writeLine(0, size.y - 1, size.x, 1, e);
  }

  ushort execute() override {
    for (;;) {
      TEvent e;
      getEvent(e);
      int n = static_cast<int>(menu_.subItems.size());
      switch (e.what) {
        case evKeyDown: {
          ushort k = e.keyDown.keyCode;
          if (k == kbEsc) return 0;
          if (k == kbUp) { sel_ = (sel_ + n - 1) % n; drawView(); break; }
          if (k == kbDown) { sel_ = (sel_ + 1) % n; drawView(); break; }
          if (k == kbLeft) return kMenuLeft;
          if (k == kbRight) return kMenuRight;
          if (k == kbEnter) return menu_.subItems[static_cast<size_t>(sel_)].command;
          uchar ch = e.keyDown.charCode();
          if (ch >= 'a' && ch <= 'z') ch = static_cast<uchar>(ch - 'a' + 'A');
          for (const auto& it : menu_.subItems) {
            char hk = hotKey(it.name);
            if ((hk && ch == static_cast<uchar>(hk)) || (it.keyCode && k == it.keyCode)) return it.command;
          }
          break;
        }
        case evMouseDown:
          if (!mouseInView(e.mouse.where)) return 0;
          [[fallthrough]];
        case evMouseMove:
        case evMouseUp: {
          TPoint p = makeLocal(e.mouse.where);
          int i = p.y - 1;
          bool onItem = mouseInView(e.mouse.where) && i >= 0 && i < n;
          if (onItem && i != sel_) { sel_ = i; drawView(); }
          if (e.what == evMouseUp && onItem) return menu_.subItems[static_cast<size_t>(i)].command;
          break;
        }
        case evCommand:
          // A status-line key while the menu is open closes it and takes effect.
          putEvent(e);
          return 0;
        default: break;
      }
    }
  }

 private:
  const TMenuItem& menu_;
  int sel_ = 0;
};

}  // namespace

TMenuBar::TMenuBar(const TRect& bounds, std::vector<TSubMenu> menus) : TView(bounds) {
  for (auto& s : menus) menus_.push_back(s.menu);
  options |= ofPreProcess;
  eventMask |= evBroadcast;
}

TPalette TMenuBar::getPalette() const { return pal::kMenu; }

int TMenuBar::titleX(int index) const {
  int x = 1;
  for (int i = 0; i < index; ++i) x += cstrlen(menus_[static_cast<size_t>(i)].name) + 2;
  return x;
}

void TMenuBar::draw() {
  TAttrPair normal = getColor(0x0301);
  TAttrPair chosen = getColor(0x0604);
  TDrawBuffer b;
  b.moveChar(0, ' ', static_cast<uchar>(normal & 0xFF), size.x);
  for (size_t i = 0; i < menus_.size(); ++i) {
    int x = titleX(static_cast<int>(i));
    TAttrPair c = static_cast<int>(i) == open_ ? chosen : normal;
    std::string t = " " + menus_[i].name + " ";
    b.moveCStr(x - 1, t, c);
  }
  writeLine(0, 0, size.x, 1, b);
}

void TMenuBar::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what == evKeyDown) {
    char letter = letterForAltCode(event.keyDown.keyCode);
    if (!letter) return;
    for (size_t i = 0; i < menus_.size(); ++i) {
      if (hotKey(menus_[i].name) == letter) {
        clearEvent(event);
        run(static_cast<int>(i));
        return;
      }
    }
  } else if (event.what == evMouseDown) {
    TPoint p = makeLocal(event.mouse.where);
    for (size_t i = 0; i < menus_.size(); ++i) {
      int x = titleX(static_cast<int>(i));
      if (p.x >= x - 1 && p.x < x + cstrlen(menus_[i].name) + 1) {
        clearEvent(event);
        run(static_cast<int>(i));
        return;
      }
    }
    clearEvent(event);
  }
}

void TMenuBar::run(int index) {
  TGroup* app = owner;
  ushort result = 0;
  while (app && index >= 0) {
    const TMenuItem& m = menus_[static_cast<size_t>(index)];
    int width = 0;
    for (const auto& it : m.subItems)
      width = std::max(width, cstrlen(it.name) + static_cast<int>(it.param.size()) + 3);
    width += 3;
    int x = titleX(index) - 1;
    if (x + width > app->size.x) x = app->size.x - width;
    if (x < 0) x = 0;
    int h = static_cast<int>(m.subItems.size()) + 2;
    open_ = index;
    drawView();
    auto* box = new TMenuBox(TRect(x, origin.y + 1, x + width, origin.y + 1 + h), m);
    TDisposer dispose(box);
    result = app->execView(box);
    int n = static_cast<int>(menus_.size());
    if (result == kMenuLeft)
      index = (index + n - 1) % n;
    else if (result == kMenuRight)
      index = (index + 1) % n;
    else
      break;
  }
  open_ = -1;
  drawView();
  if (result != 0 && result != kMenuLeft && result != kMenuRight) {
    TEvent e;
    e.what = evCommand;
    e.message.command = result;
    putEvent(e);
  }
}

TStatusLine::TStatusLine(const TRect& bounds, std::vector<TStatusDef> defs)
    : TView(bounds), defs_(std::move(defs)) {
  options |= ofPreProcess;
  eventMask |= evBroadcast;
}

TPalette TStatusLine::getPalette() const { return pal::kMenu; }

const TStatusDef* TStatusLine::currentDef() const {
  ushort ctx = TProgram::application ? TProgram::application->getHelpCtx() : hcNoContext;
  for (const auto& d : defs_)
    if (ctx >= d.min && ctx <= d.max) return &d;
  return defs_.empty() ? nullptr : &defs_.front();
}

void TStatusLine::draw() {
  TAttrPair normal = getColor(0x0301);
  TDrawBuffer b;
  b.moveChar(0, ' ', static_cast<uchar>(normal & 0xFF), size.x);
  if (const TStatusDef* d = currentDef()) {
    int x = 0;
    for (const auto& it : d->items) {
      b.moveCStr(x, it.text, normal);
      x += cstrlen(it.text);
    }
  }
  writeLine(0, 0, size.x, 1, b);
}

void TStatusLine::translate(TEvent& event) {
  const TStatusDef* d = currentDef();
  if (!d) return;
  if (event.what == evKeyDown) {
    for (const auto& it : d->items) {
      if (it.keyCode && event.keyDown.keyCode == it.keyCode) {
        event.what = evCommand;
        event.message.command = it.command;
        event.message.infoPtr = nullptr;
        return;
      }
    }
  } else if (event.what == evMouseDown && event.mouse.buttons == mbLeftButton &&
             mouseInView(event.mouse.where)) {
    TPoint p = makeLocal(event.mouse.where);
    int x = 0;
    for (const auto& it : d->items) {
      int w = cstrlen(it.text);
      if (p.x >= x && p.x < x + w) {
        event.what = evCommand;
        event.message.command = it.command;
        event.message.infoPtr = nullptr;
        return;
      }
      x += w;
    }
    event.what = evNothing;
  }
}
