#include "tv/controls.h"

#include "tv/palettes.h"
#include "tv/window.h"

TStaticText::TStaticText(const TRect& bounds, std::string_view aText) : TView(bounds), text(aText) {}

TPalette TStaticText::getPalette() const { return pal::kStaticText; }

void TStaticText::draw() {
  uchar color = static_cast<uchar>(getColor(1));
  std::string s = getText();
  int l = static_cast<int>(s.size());
  int p = 0;
  bool center = false;
  for (int y = 0; y < size.y; ++y) {
    TDrawBuffer b;
    b.moveChar(0, ' ', color, size.x);
    if (p < l) {
      if (s[static_cast<size_t>(p)] == '\x03') {
        center = true;
        ++p;
      }
      int i = p;
      int j;
      // Take words while they fit on the line.
      do {
        j = p;
        while (p < l && s[static_cast<size_t>(p)] == ' ') ++p;
        while (p < l && s[static_cast<size_t>(p)] != ' ' && s[static_cast<size_t>(p)] != '\n') ++p;
      } while (p < l && p < i + size.x && s[static_cast<size_t>(p)] != '\n');
      if (p > i + size.x) p = (j > i) ? j : i + size.x;
      int x = center ? (size.x - (p - i)) / 2 : 0;
      if (x < 0) x = 0;
      b.moveBuf(x, s.data() + i, color, p - i);
      while (p < l && s[static_cast<size_t>(p)] == ' ') ++p;
      if (p < l && s[static_cast<size_t>(p)] == '\n') {
        center = false;
        ++p;
      }
    }
    writeLine(0, y, size.x, 1, b);
  }
}

TButton::TButton(const TRect& bounds, std::string_view aTitle, ushort aCommand, ushort aFlags)
    : TView(bounds), title(aTitle), command(aCommand), flags(static_cast<uchar>(aFlags)) {
  options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
  eventMask |= evBroadcast;
}

TPalette TButton::getPalette() const { return pal::kButton; }

void TButton::draw() { drawState(down_); }

void TButton::drawState(bool down) {
  bool isFocused = focused();
  bool showDefault = false;
  if ((flags & bfDefault) && !isFocused) {
    // The default role passes to whichever button has the focus.
    auto* d = owner;
    showDefault = !(d && dynamic_cast<TButton*>(d->current));
  }
  ushort face;
  if (state & sfDisabled)
    face = getColor(0x0404);
  else if (isFocused)
    face = getColor(0x0703);
  else if (showDefault)
    face = getColor(0x0502);
  else
    face = getColor(0x0501);
  uchar shadow = static_cast<uchar>(getColor(6));
  // Column 0 is the shadow side; the face runs from column 1 to size.x - 2 with the
  // shadow beside it and under it. Held down, the face moves one column right onto the
  // shadow, which disappears.
  const int faceX = down ? 2 : 1;
  const int faceWidth = size.x - 2;
  int titleRow = size.y / 2 - 1;
  if (titleRow < 0) titleRow = 0;
  const int faceRows = size.y > 1 ? size.y - 1 : 1;
  for (int y = 0; y < faceRows; ++y) {
    TDrawBuffer b;
    b.moveChar(0, ' ', shadow, size.x);
    b.moveChar(faceX, ' ', static_cast<uchar>(face & 0xFF), faceWidth);
    if (y == titleRow) {
      int len = cstrlen(title);
      int x = (flags & bfLeftJust) ? 1 : (faceWidth - len) / 2;
      if (x < 0) x = 0;
      b.moveCStr(faceX + x, title, face);
    }
    // The right shadow (a title too wide for the face is cut there): ▄ then █.
    if (!down) b.moveChar(size.x - 1, y == 0 ? '\xDC' : '\xDB', shadow, 1);
    writeLine(0, y, size.x, 1, b);
  }
  if (size.y > 1) {
    TDrawBuffer b;
    b.moveChar(0, ' ', shadow, size.x);
    if (!down) b.moveChar(2, '\xDF', shadow, size.x - 2);  // ▀
    writeLine(0, size.y - 1, size.x, 1, b);
  }
}

void TButton::press() {
  TEvent e;
  e.what = evCommand;
  e.message.command = command;
  e.message.infoPtr = this;
  putEvent(e);
}

void TButton::handleEvent(TEvent& event) {
  // A click takes the focus when it is let go on the button, not while held.
  if (event.what != evMouseDown) TView::handleEvent(event);
  switch (event.what) {
    case evMouseDown: {
      if (state & sfDisabled) break;
      // Follow the mouse until it is released; pressing only if released on the button.
      bool inside = true;
      down_ = true;
      drawView();
      TEvent e = event;
      while (mouseEvent(e, evMouseMove)) {
        bool now = mouseInView(e.mouse.where);
        if (now != inside) {
          inside = now;
          down_ = inside;
          drawView();
        }
      }
      inside = mouseInView(e.mouse.where);
      down_ = false;
      drawView();
      if (inside) {
        select();
        press();
      }
      clearEvent(event);
      break;
    }
    case evKeyDown: {
      char c = hotKey(title);
      ushort key = event.keyDown.keyCode;
      uchar ch = event.keyDown.charCode();
      bool alt = c && key == getAltCode(c);
      bool plain = c && owner && owner->phase == Phase::PostProcess && ch &&
                   ((ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch) == static_cast<uchar>(c);
      bool space = focused() && ch == ' ' && owner && owner->phase == Phase::Focused;
      if ((alt && owner && owner->phase != Phase::Focused) || plain || space) {
        press();
        clearEvent(event);
      }
      break;
    }
    default: break;
  }
}
