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
    // Not selectable: it takes its own events while it runs, and the focus (and so the
    // look of the window under it) stays where it was.
    state |= sfShadow;
    eventMask = 0xFFFF;
  }
  TPalette getPalette() const override { return pal::kMenu; }

  // Each row: a blank, the frame, a blank, the item text from the fourth column, the
  // key label ending three columns from the right edge, a blank, the frame, a blank.
  void draw() override {
    TAttrPair normal = getColor(0x0301);
    uchar frame = static_cast<uchar>(normal & 0xFF);
    auto edge = [&](int y, char left, char right) {
      TDrawBuffer b;
      b.moveChar(0, ' ', frame, size.x);
      b.moveChar(1, '\xC4', frame, size.x - 2);
      b.putChar(1, left);
      b.putChar(size.x - 2, right);
      writeLine(0, y, size.x, 1, b);
    };
    edge(0, '\xDA', '\xBF');
    int y = 1;
    for (size_t i = 0; i < menu_.subItems.size(); ++i, ++y) {
      const TMenuItem& it = menu_.subItems[i];
      TAttrPair colors = static_cast<int>(i) == sel_ ? getColor(0x0604) : normal;
      TDrawBuffer r;
      r.moveChar(0, ' ', frame, size.x);
      r.moveChar(2, ' ', static_cast<uchar>(colors & 0xFF), size.x - 4);
      r.moveCStr(3, it.name, colors);
      if (!it.param.empty())
        r.moveStr(size.x - 3 - static_cast<int>(it.param.size()), it.param,
                  static_cast<uchar>(colors & 0xFF));
      r.putChar(1, '\xB3');
      r.putChar(size.x - 2, '\xB3');
      writeLine(0, y, size.x, 1, r);
    }
    edge(size.y - 1, '\xC0', '\xD9');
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

// Titles sit side by side from column 1, each drawn as a blank, its name and a blank.
int TMenuBar::titleX(int index) const {
  int x = 1;
  for (int i = 0; i < index; ++i) x += titleWidth(i);
  return x;
}

int TMenuBar::titleWidth(int index) const { return cstrlen(menus_[static_cast<size_t>(index)].name) + 2; }

int TMenuBar::boxWidth(const TMenuItem& menu) {
  int width = 10;
  for (const auto& it : menu.subItems) {
    int w = cstrlen(it.name) + 6;
    if (!it.param.empty()) w += static_cast<int>(it.param.size()) + 2;
    width = std::max(width, w);
  }
  return width;
}

void TMenuBar::draw() {
  TAttrPair normal = getColor(0x0301);
  TAttrPair chosen = getColor(0x0604);
  TDrawBuffer b;
  b.moveChar(0, ' ', static_cast<uchar>(normal & 0xFF), size.x);
  for (size_t i = 0; i < menus_.size(); ++i) {
    int x = titleX(static_cast<int>(i));
    TAttrPair c = static_cast<int>(i) == open_ ? chosen : normal;
    b.moveCStr(x, " " + menus_[i].name + " ", c);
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
      if (p.x >= x && p.x < x + titleWidth(static_cast<int>(i))) {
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
    // The box's blank left column stands just left of the title's blank.
    int width = boxWidth(m);
    int x = titleX(index) - 1;
    if (x + width > app->size.x) x = app->size.x - width;
    if (x < 0) x = 0;
    int h = static_cast<int>(m.subItems.size()) + 2;
    open_ = index;
    drawView();
    auto* box = new TMenuBox(TRect(x, origin.y + 1, x + width, origin.y + 1 + h), m);
    TDisposer dispose(box);
    app->insert(box);
    struct ModalScope {
      TView* saved;
      ~ModalScope() { modalTop = saved; }
    } scope{modalTop};
    modalTop = box;
    result = box->execute();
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

// Items sit side by side from column 0, each drawn as a blank, its text and a blank.
int TStatusLine::itemAt(const TStatusDef& d, int x) {
  int left = 0;
  for (size_t i = 0; i < d.items.size(); ++i) {
    int w = cstrlen(d.items[i].text) + 2;
    if (x >= left && x < left + w) return static_cast<int>(i);
    left += w;
  }
  return -1;
}

void TStatusLine::draw() {
  TAttrPair normal = getColor(0x0301);
  TAttrPair selected = getColor(0x0604);
  TDrawBuffer b;
  b.moveChar(0, ' ', static_cast<uchar>(normal & 0xFF), size.x);
  if (const TStatusDef* d = currentDef()) {
    int x = 0;
    for (size_t i = 0; i < d->items.size(); ++i) {
      const std::string& text = d->items[i].text;
      b.moveCStr(x, " " + text + " ", static_cast<int>(i) == held_ ? selected : normal);
      x += cstrlen(text) + 2;
    }
  }
  writeLine(0, 0, size.x, 1, b);
}

void TStatusLine::translate(TEvent& event) {
  const TStatusDef* d = currentDef();
  if (!d) return;
  auto toCommand = [&](const TStatusItem& it) {
    event.what = evCommand;
    event.message.command = it.command;
    event.message.infoPtr = nullptr;
  };
  if (event.what == evKeyDown) {
    for (const auto& it : d->items) {
      if (it.keyCode && event.keyDown.keyCode == it.keyCode) {
        toCommand(it);
        return;
      }
    }
  } else if (event.what == evMouseDown && event.mouse.buttons == mbLeftButton &&
             mouseInView(event.mouse.where)) {
    // While the button is held the item under the mouse shows selected; the one it is
    // let go over gives its command.
    auto under = [&](const TEvent& e) {
      return mouseInView(e.mouse.where) ? itemAt(*d, makeLocal(e.mouse.where).x) : -1;
    };
    held_ = under(event);
    if (held_ < 0) {
      event.what = evNothing;
      return;
    }
    drawView();
    TEvent e = event;
    while (mouseEvent(e, evMouseMove | evMouseAuto)) {
      int i = under(e);
      if (i != held_) {
        held_ = i;
        drawView();
      }
    }
    int released = under(e);
    held_ = -1;
    drawView();
    if (released >= 0)
      toCommand(d->items[static_cast<size_t>(released)]);
    else
      event.what = evNothing;
  }
}
