#include "tv/window.h"

#include "tv/controls.h"
#include "tv/palettes.h"

TFrame::TFrame(const TRect& bounds) : TView(bounds) { eventMask = 0; }

TPalette TFrame::getPalette() const { return pal::kFrame; }

void TFrame::draw() {
  auto* w = dynamic_cast<TWindow*>(owner);
  bool active = w ? w->isActive() : true;
  uchar frameAttr = static_cast<uchar>(getColor(active ? 3 : 1));
  uchar titleAttr = static_cast<uchar>(getColor(active ? 4 : 2));
  // Double lines for the active window, single ones for the others.
  const char* chars = active ? "\xC9\xCD\xBB\xBA\xC8\xBC" : "\xDA\xC4\xBF\xB3\xC0\xD9";
  TDrawBuffer b;
  b.moveChar(0, chars[1], frameAttr, size.x);
  b.putChar(0, chars[0]);
  b.putChar(size.x - 1, chars[2]);
  if (w && !w->title.empty()) {
    std::string t = " " + w->title + " ";
    int maxLen = size.x - 10;
    if (maxLen < 0) maxLen = 0;
    if (static_cast<int>(t.size()) > maxLen && maxLen > 0) t.resize(static_cast<size_t>(maxLen));
    int x = (size.x - static_cast<int>(t.size())) / 2;
    if (x < 1) x = 1;
    b.moveStr(x, t, titleAttr);
  }
  writeLine(0, 0, size.x, 1, b);
  TDrawBuffer m;
  m.moveChar(0, ' ', frameAttr, size.x);
  m.putChar(0, chars[3]);
  m.putChar(size.x - 1, chars[3]);
  if (size.y > 2) writeLine(0, 1, size.x, size.y - 2, m);
  TDrawBuffer e;
  e.moveChar(0, chars[1], frameAttr, size.x);
  e.putChar(0, chars[4]);
  e.putChar(size.x - 1, chars[5]);
  if (size.y > 1) writeLine(0, size.y - 1, size.x, 1, e);
}

TWindow::TWindow(const TRect& bounds, std::string_view aTitle, short aNumber)
    : TGroup(bounds), title(aTitle), number(aNumber) {
  state |= sfShadow;
  options |= ofSelectable | ofTopSelect;
  frame = new TFrame(getExtent());
  insert(frame);
  markOwnViews();
}

TPalette TWindow::getPalette() const {
  switch (palette) {
    case wpCyanWindow: return pal::kCyanWindow;
    case wpGrayWindow: return pal::kGrayWindow;
    default: return pal::kBlueWindow;
  }
}

Boolean TWindow::isActive() const { return (state & sfModal) || focused(); }

void TWindow::handleEvent(TEvent& event) {
  TGroup::handleEvent(event);
  if (event.what == evKeyDown &&
      (event.keyDown.keyCode == kbTab || event.keyDown.keyCode == kbShiftTab)) {
    selectNext(event.keyDown.keyCode == kbShiftTab);
    clearEvent(event);
  }
}

TDialog::TDialog(const TRect& bounds, std::string_view aTitle) : TWindow(bounds, aTitle, 0) {
  palette = wpGrayWindow;
}

TPalette TDialog::getPalette() const { return pal::kDialog; }

void TDialog::handleEvent(TEvent& event) {
  TWindow::handleEvent(event);
  switch (event.what) {
    case evKeyDown:
      if (event.keyDown.keyCode == kbEsc) {
        event.what = evCommand;
        event.message.command = cmCancel;
        event.message.infoPtr = nullptr;
        putEvent(event);
        clearEvent(event);
      } else if (event.keyDown.keyCode == kbEnter) {
        // Enter presses the focused button, otherwise the default one.
        auto* focusedButton = dynamic_cast<TButton*>(current);
        TButton* target = focusedButton;
        if (!target) {
          for (TView* v : subviews()) {
            auto* b = dynamic_cast<TButton*>(v);
            if (b && (b->flags & bfDefault) && !(b->state & sfDisabled)) {
              target = b;
              break;
            }
          }
        }
        if (target) {
          target->press();
          clearEvent(event);
        }
      }
      break;
    case evCommand:
      switch (event.message.command) {
        case cmOK:
        case cmCancel:
        case cmYes:
        case cmNo:
          if (state & sfModal) {
            endModal(event.message.command);
            clearEvent(event);
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
}

Boolean TDialog::valid(ushort command) {
  if (command == cmCancel) return True;
  return TGroup::valid(command);
}
