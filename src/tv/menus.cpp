/*
 * Builds menus, runs the menu bar with its pull-down boxes, and turns status line keys and clicks
 * into commands. TMenuBar::run() opens a TMenuBox modally; the box's execute() returns a command,
 * 0 when closed, or kMenuSwitch to have the menu in switchTo() opened in its place. A chosen
 * command is posted with putEvent() after the box is gone, while the status line rewrites the
 * event it was given. Both bars draw and hit-test with the same width rule, text plus two blanks,
 * and the two uses must stay in step.
 */
#include "tv/menus.h"

#include <algorithm>
#include <utility>

#include "tv/palettes.h"
#include "tv/program.h"

TSubMenu::TSubMenu(std::string_view name, ushort keyCode, ushort helpCtx) {
  menu.name = std::string(name);
  menu.keyCode = keyCode;
  menu.helpCtx = helpCtx;
}

// Stores a copy of item and returns the submenu itself, so additions can be chained.
TSubMenu& TSubMenu::operator+(const TMenuItem& item) {
  menu.subItems.push_back(item);
  return *this;
}

TMenuItem makeMenuItem(std::string_view name, ushort command, ushort keyCode, ushort helpCtx, std::string_view param) {
  TMenuItem m;
  m.name = std::string(name);
  m.command = command;
  m.keyCode = keyCode;
  m.helpCtx = helpCtx;
  m.param = std::string(param);
  return m;
}

// Copies the submenu as it is now; items added to s afterwards do not reach m.
TMenu& operator+(TMenu& m, const TSubMenu& s) {
  m.items.push_back(s.menu);
  return m;
}

namespace {

// The pull-down box of one menu, run modally by the menu bar. It ends with the chosen
// command, 0 when closed, or kMenuSwitch to open the bar's menu switchTo() instead.
constexpr ushort kMenuSwitch = 0xFFFE;

class TMenuBox : public TView {
 public:
  TMenuBox(const TRect& bounds, const TMenuBar& bar, int index)
      : TView(bounds), bar_(bar), index_(index), menu_(bar.menus()[static_cast<size_t>(index)]) {
    // Not selectable: it takes its own events while it runs, and the focus (and so the
    // look of the window under it) stays where it was.
    state |= sfShadow;
    eventMask = 0xFFFF;
  }
  TPalette getPalette() const override { return pal::kMenu; }
  int switchTo() const { return switchTo_; }

  // Each row: a blank, the frame, a blank, the item text from the fourth column, the
  // key label ending three columns from the right edge, a blank, the frame, a blank.
  void draw() override {
    // The low byte colours the plain text and the high byte the part between '~' marks.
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
        r.moveStr(size.x - 3 - static_cast<int>(it.param.size()), it.param, static_cast<uchar>(colors & 0xFF));
      r.putChar(1, '\xB3');
      r.putChar(size.x - 2, '\xB3');
      writeLine(0, y, size.x, 1, r);
    }
    edge(size.y - 1, '\xC0', '\xD9');
  }

  // Reads events itself until one of them closes the box or chooses an item. sel_ starts at the
  // first item and, as long as there are items, stays within 0 to n - 1.
  ushort execute() override {
    const int n = static_cast<int>(menu_.subItems.size());
    const int menus = static_cast<int>(bar_.menus().size());
    auto select = [&](int i) {
      // Mouse moves come through here repeatedly, so an unchanged row is not drawn again.
      if (i == sel_) return;
      sel_ = i;
      drawView();
    };
    auto open = [&](int i) {
      switchTo_ = i;
      return kMenuSwitch;
    };
    for (;;) {
      TEvent e;
      getEvent(e);
      switch (e.what) {
        case evKeyDown: {
          ushort k = e.keyDown.keyCode;
          if (k == kbEsc) return 0;
          // Adding menus before the modulo keeps the index from going negative: from 0 of 4 menus,
          // Left gives (0 + 4 - 1) % 4 = 3.
          if (k == kbLeft) return open((index_ + menus - 1) % menus);
          if (k == kbRight) return open((index_ + 1) % menus);
          // Tested before the item keys, so a key that opens a menu on the bar wins over an item's
          // keyCode. The key of this very menu does nothing.
          if (int other = bar_.menuForKey(k); other >= 0) {
            if (other != index_) return open(other);
            break;
          }
          if (n == 0) break;  // nothing to move to or choose
          if (k == kbUp) {
            select((sel_ + n - 1) % n);
            break;
          }
          if (k == kbDown) {
            select((sel_ + 1) % n);
            break;
          }
          if (k == kbHome) {
            select(0);
            break;
          }
          if (k == kbEnd) {
            select(n - 1);
            break;
          }
          // An item with command 0 just closes the box, because run() takes 0 as closed.
          if (k == kbEnter) return menu_.subItems[static_cast<size_t>(sel_)].command;
          uchar ch = e.keyDown.charCode();
          // Folds the ASCII letters alone; other code-page letters are compared as they come.
          if (ch >= 'a' && ch <= 'z') ch = static_cast<uchar>(ch - 'a' + 'A');
          for (const auto& it : menu_.subItems) {
            char hk = hotKey(it.name);
            // The tests for nonzero keep an item without a hot key or key code from matching a key
            // whose character or code is 0.
            if ((hk && ch == static_cast<uchar>(hk)) || (it.keyCode && k == it.keyCode)) return it.command;
          }
          break;
        }
        case evMouseDown:
        case evMouseMove:
        case evMouseUp: {
          // On the bar, a press or a drag reaches another title: that menu opens; a
          // press on this menu's own title or past the titles closes it.
          bool pressing = e.what == evMouseDown || (e.what == evMouseMove && e.mouse.buttons);
          if (pressing && bar_.mouseInView(e.mouse.where)) {
            int title = bar_.titleAt(bar_.makeLocal(e.mouse.where).x);
            if (title >= 0 && title != index_) return open(title);
            if (e.what == evMouseDown) return 0;
            break;
          }
          if (e.what == evMouseDown && !mouseInView(e.mouse.where)) return 0;
          // Row 0 is the top edge, so the first item is in row 1.
          int i = makeLocal(e.mouse.where).y - 1;
          bool onItem = mouseInView(e.mouse.where) && i >= 0 && i < n;
          if (onItem) select(i);
          // Releasing on an item chooses it, which serves a click as well as a drag down from the
          // bar. A release elsewhere leaves the box open, so letting go of the title that opened
          // it does not close it again.
          if (e.what == evMouseUp && onItem) return menu_.subItems[static_cast<size_t>(i)].command;
          break;
        }
        case evCommand:
          // A status-line key while the menu is open closes it and takes effect.
          putEvent(e);
          // Returns 0 rather than the command: the event put back carries it already, and run()
          // would post a second one.
          return 0;
        default: break;
      }
    }
  }

 private:
  const TMenuBar& bar_;
  int index_;
  // Refers into the bar's own list, so the bar must stay alive and its menus unchanged while the
  // box exists.
  const TMenuItem& menu_;
  int sel_ = 0;
  int switchTo_ = -1;
};

}  // namespace

TMenuBar::TMenuBar(const TRect& bounds, std::vector<TSubMenu> menus) : TView(bounds) {
  for (auto& s : menus) menus_.push_back(std::move(s.menu));
  // Sees keys before the focused view does, so the menu keys work wherever the focus is.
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

// cstrlen() does not count the '~' marks: "~F~ile" is 4 + 2 = 6 wide, so a title after it starts
// at column 7.
int TMenuBar::titleWidth(int index) const { return cstrlen(menus_[static_cast<size_t>(index)].name) + 2; }

int TMenuBar::boxWidth(const TMenuItem& menu) {
  int width = 10;
  for (const auto& it : menu.subItems) {
    // The 6 are the three columns on either side of the name. A key label adds its length and a
    // gap of two: "~O~pen" with "F3" needs 4 + 6 + 2 + 2 = 14.
    int w = cstrlen(it.name) + 6;
    if (!it.param.empty()) w += static_cast<int>(it.param.size()) + 2;
    width = std::max(width, w);
  }
  return width;
}

int TMenuBar::titleAt(int x) const {
  for (int i = 0; i < static_cast<int>(menus_.size()); ++i)
    if (x >= titleX(i) && x < titleX(i) + titleWidth(i)) return i;
  return -1;
}

int TMenuBar::menuForKey(ushort keyCode) const {
  char letter = letterForAltCode(keyCode);
  // Leaving here for keys without a letter also keeps them from matching a title without a hot
  // key.
  if (!letter) return -1;
  for (int i = 0; i < static_cast<int>(menus_.size()); ++i)
    if (hotKey(menus_[static_cast<size_t>(i)].name) == letter) return i;
  return -1;
}

// The box's blank left column stands just left of the title's blank.
TRect TMenuBar::boxBounds(int index) const {
  const TMenuItem& m = menus_[static_cast<size_t>(index)];
  int width = boxWidth(m);
  int x = titleX(index) - 1;
  // A box that would stick out on the right is moved left: 20 wide at x 69 in an owner of 80, it
  // goes to 60. The check for 0 comes last, so a box wider than its owner keeps its left edge in
  // view.
  if (owner && x + width > owner->size.x) x = owner->size.x - width;
  if (x < 0) x = 0;
  int h = static_cast<int>(m.subItems.size()) + 2;
  return TRect(x, origin.y + 1, x + width, origin.y + 1 + h);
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
    if (int index = menuForKey(event.keyDown.keyCode); index >= 0) {
      // Cleared first because run() does not return until the menus are closed.
      clearEvent(event);
      run(index);
    }
  } else if (event.what == evMouseDown) {
    int index = titleAt(makeLocal(event.mouse.where).x);
    // A press beside the titles is consumed as well, though it opens nothing.
    clearEvent(event);
    if (index >= 0) run(index);
  }
}

// Goes round once for each box opened. The disposer belongs to the loop body, so the old box is
// gone before the next one is inserted.
void TMenuBar::run(int index) {
  TGroup* app = owner;
  ushort result = 0;
  while (app && index >= 0) {
    open_ = index;
    drawView();
    auto* box = new TMenuBox(boxBounds(index), *this, index);
    TDisposer dispose(box);
    app->insert(box);
    struct ModalScope {
      TView* saved;
      // Declared after the disposer and so destroyed before it: modalTop is set back while the box
      // still exists, whichever way the pass ends.
      ~ModalScope() { modalTop = saved; }
    } scope{modalTop};
    modalTop = box;
    result = box->execute();
    if (result != kMenuSwitch) break;
    index = box->switchTo();
  }
  // The title loses its highlight before the command is posted.
  open_ = -1;
  drawView();
  if (result != 0 && result != kMenuSwitch) {
    TEvent e;
    e.what = evCommand;
    e.message.command = result;
    putEvent(e);
  }
}

TStatusLine::TStatusLine(const TRect& bounds, std::vector<TStatusDef> defs) : TView(bounds), defs_(std::move(defs)) {
  options |= ofPreProcess;
  eventMask |= evBroadcast;
}

TPalette TStatusLine::getPalette() const { return pal::kMenu; }

// The first definition whose range holds the help context wins, so overlapping ranges depend on
// their order. When none fits, the first definition serves; null means that there are no
// definitions.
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

// Changes the event in place. A key without a matching item passes unchanged, while a left press
// on the line becomes a command or evNothing.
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
      // An item with keyCode 0 has no key and is reached with the mouse alone.
      if (it.keyCode && event.keyDown.keyCode == it.keyCode) {
        toCommand(it);
        return;
      }
    }
  } else if (event.what == evMouseDown && event.mouse.buttons == mbLeftButton && mouseInView(event.mouse.where)) {
    // While the button is held the item under the mouse shows selected; the one it is
    // let go over gives its command.
    auto under = [&](const TEvent& e) {
      // Gives -1 both outside the line and past its last item, so nothing is highlighted there.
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
    // The loop ends with the release in e, so its position decides. Dragging off the items before
    // letting go cancels the press.
    int released = under(e);
    held_ = -1;
    drawView();
    if (released >= 0)
      toCommand(d->items[static_cast<size_t>(released)]);
    else
      event.what = evNothing;
  }
}
