/*
 * Draws the frame around a window and turns mouse and key input into closing, zooming, moving and
 * resizing. TFrame is the window's first subview: it reads the window's flags and title, and turns
 * presses on its edge into cmClose or cmZoom commands or a call to dragWindow. Mouse and keyboard
 * moves share placeBy, which fits the wanted rectangle through limited before it changes the
 * bounds; sfDragging is set meanwhile and recolours the frame. TDialog adds Esc and Enter, and
 * ends its modal run on cmOK, cmCancel, cmYes or cmNo.
 */
#include "tv/window.h"

#include <algorithm>

#include "tv/controls.h"
#include "tv/palettes.h"
#include "tv/program.h"

// The mask makes forwardEvent pass on presses only; the moves that follow are fetched by
// mouseEvent, which does not consult it.
TFrame::TFrame(const TRect& bounds) : TView(bounds) { eventMask = evMouseDown; }

TPalette TFrame::getPalette() const { return pal::kFrame; }

namespace {
// Frame colours: passive, passive title, active, active title, icons.
enum { cPassive = 1, cPassiveTitle = 2, cActive = 3, cActiveTitle = 4, cIcon = 5 };
// The icon takes three cells, columns 2 to 4, in both the drawing and the hit test.
constexpr int kCloseIconX = 2;
}  // namespace

void TFrame::draw() {
  // Under an owner that is not a TWindow, w is null and the frame is drawn as active, without
  // title or icons.
  auto* w = dynamic_cast<TWindow*>(owner);
  const bool dragging = owner && (owner->state & sfDragging);
  const bool active = (w ? w->isActive() : true) && !dragging;
  const uchar flags = w ? w->flags : 0;
  const uchar iconAttr = static_cast<uchar>(getColor(cIcon));
  uchar frameAttr = static_cast<uchar>(getColor(active ? cActive : cPassive));
  uchar titleAttr = static_cast<uchar>(getColor(active ? cActiveTitle : cPassiveTitle));
  if (dragging) frameAttr = titleAttr = iconAttr;
  // Double lines for the active window, single ones for the others.
  const char* chars = active ? "\xC9\xCD\xBB\xBA\xC8\xBC" : "\xDA\xC4\xBF\xB3\xC0\xD9";
  TDrawBuffer b;
  b.moveChar(0, chars[1], frameAttr, size.x);
  // chars holds top left, horizontal, top right, vertical, bottom left and bottom right, in that
  // order.
  b.putChar(0, chars[0]);
  b.putChar(size.x - 1, chars[2]);
  if (w && !w->title.empty()) {
    std::string t = " " + w->title + " ";
    // Leaves five columns at each side for the icons. In a width of 30, a title of 27 with its
    // blanks is cut to 20 and starts at column 5.
    int maxLen = size.x - 10;
    if (maxLen < 0) maxLen = 0;
    if (static_cast<int>(t.size()) > maxLen && maxLen > 0) t.resize(static_cast<size_t>(maxLen));
    int x = (size.x - static_cast<int>(t.size())) / 2;
    if (x < 1) x = 1;
    b.moveStr(x, t, titleAttr);
  }
  // The icons show on the active window only: [■] to close, [↑] to zoom ([↕] when zoomed).
  const auto iconColors = static_cast<TAttrPair>(iconAttr << 8 | frameAttr);
  if (active && (flags & wfClose)) b.moveCStr(kCloseIconX, "[~\xFE~]", iconColors);
  if (active && (flags & wfZoom)) b.moveCStr(size.x - 5, w->isZoomed() ? "[~\x12~]" : "[~\x18~]", iconColors);
  writeLine(0, 0, size.x, 1, b);
  TDrawBuffer m;
  m.moveChar(0, ' ', frameAttr, size.x);
  m.putChar(0, chars[3]);
  m.putChar(size.x - 1, chars[3]);
  // One buffer serves all the middle rows; a window of two rows or fewer has none.
  if (size.y > 2) writeLine(0, 1, size.x, size.y - 2, m);
  TDrawBuffer e;
  e.moveChar(0, chars[1], frameAttr, size.x);
  e.putChar(0, chars[4]);
  e.putChar(size.x - 1, chars[5]);
  // A window that can grow shows single-line corners at the bottom, in the icon colour.
  if (active && (flags & wfGrow)) {
    e.moveStr(0, "\xC0\xC4", iconAttr);
    e.moveStr(size.x - 2, "\xC4\xD9", iconAttr);
  }
  if (size.y > 1) writeLine(0, size.y - 1, size.x, 1, e);
}

// Reads mouse events until the button is released, then tests the release point, so sliding off
// the icon before letting go cancels the press.
Boolean TFrame::releasedOverIcon(const TEvent& press, int from) {
  TEvent e = press;
  while (mouseEvent(e, evMouseMove | evMouseAuto)) {
  }
  TPoint p = makeLocal(e.mouse.where);
  return p.y == 0 && p.x >= from && p.x < from + 3;
}

void TFrame::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  auto* w = dynamic_cast<TWindow*>(owner);
  if (event.what != evMouseDown || !w) return;
  const TPoint p = makeLocal(event.mouse.where);
  // Posts the command as an event with the window in infoPtr, so other windows that receive it do
  // not act on it.
  auto post = [&](ushort command) {
    TEvent c;
    c.what = evCommand;
    c.message.command = command;
    c.message.infoPtr = owner;
    putEvent(c);
  };
  // The order matters: the icons are tested before the double click, and a drag starts only if
  // none of these matched.
  if (p.y == 0) {
    if ((w->flags & wfClose) && p.x >= kCloseIconX && p.x < kCloseIconX + 3) {
      if (releasedOverIcon(event, kCloseIconX)) post(cmClose);
    } else if ((w->flags & wfZoom) && p.x >= size.x - 5 && p.x < size.x - 2) {
      if (releasedOverIcon(event, size.x - 5)) post(cmZoom);
    } else if ((w->flags & wfZoom) && event.mouse.doubleClick) {
      post(cmZoom);
    } else if (w->flags & wfMove) {
      w->dragWindow(event, False);
    }
    // A press on the top row is used up even when no flag allowed an action.
    clearEvent(event);
  } else if (p.y == size.y - 1 && p.x >= size.x - 2 && (w->flags & wfGrow)) {
    w->dragWindow(event, True);
    clearEvent(event);
  }
}

TWindow::TWindow(const TRect& bounds, std::string_view aTitle, short aNumber)
    : TGroup(bounds), title(aTitle), number(aNumber) {
  state |= sfShadow;
  options |= ofSelectable | ofTopSelect;
  // Inserted first, so the frame is painted beneath the controls.
  frame = new TFrame(getExtent());
  // Both far edges follow the window's size, so the frame keeps covering it.
  frame->growMode = gfGrowHiX | gfGrowHiY;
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

Boolean TWindow::isActive() const { return focused(); }

// The result is in owner coordinates, like the window's own bounds. A window that shares its owner
// with the desktop gets the desktop's bounds, not the whole owner.
TRect TWindow::zoomArea() const {
  if (!owner) return getBounds();
  if (TProgram::deskTop && TProgram::deskTop->owner == owner) return TProgram::deskTop->getBounds();
  return owner->getExtent();
}

// Toggles between the full area and the bounds remembered in zoomRect. A zoomed window that was
// moved or resized since is zoomed again, with its new bounds remembered.
void TWindow::zoom() {
  TRect area = zoomArea();
  if (getBounds() != area) {
    zoomRect = getBounds();
    changeBounds(area);
  } else if (!zoomRect.isEmpty()) {
    changeBounds(zoomRect);
  }
}

TRect TWindow::limited(TRect r, Boolean grow) const {
  const TRect limits = zoomArea();
  if (grow) {
    // The top left corner stays put and the size is held between minSize and the edge of the area.
    // The inner max keeps clamp's upper bound from falling below its lower one: with a.x 70, an
    // edge at 80 and a minimum of 16, the width is 16.
    int w = std::clamp(r.b.x - r.a.x, minSize.x, std::max(minSize.x, limits.b.x - r.a.x));
    int h = std::clamp(r.b.y - r.a.y, minSize.y, std::max(minSize.y, limits.b.y - r.a.y));
    return TRect(r.a.x, r.a.y, r.a.x + w, r.a.y + h);
  }
  // At least one column stays inside: a window 20 wide in an area 0..80 can have x from -19 to 79.
  // The top row, by which the window is dragged, stays within the area's rows.
  int x = std::clamp(r.a.x, limits.a.x - size.x + 1, limits.b.x - 1);
  int y = std::clamp(r.a.y, limits.a.y, limits.b.y - 1);
  return TRect(x, y, x + size.x, y + size.y);
}

// Applies only to a window that is a sibling of the desktop; paintView and containsMouse both use
// the result.
std::optional<TRect> TWindow::paintLimits() const {
  if (!owner || !TProgram::deskTop || TProgram::deskTop->owner != owner) return std::nullopt;
  return TProgram::deskTop->getBounds();
}

void TWindow::placeBy(TRect from, TPoint d, Boolean grow) {
  if (grow)
    from.b = from.b + d;
  else
    from.move(d.x, d.y);
  TRect r = limited(from, grow);
  // Unchanged bounds skip the layout and the repaint.
  if (r != getBounds()) changeBounds(r);
}

void TWindow::dragWindow(const TEvent& press, Boolean grow) {
  if (!owner) return;
  const TRect start = getBounds();
  // Measured in owner coordinates, because the window's own origin moves during the drag.
  const TPoint from = owner->makeLocal(press.mouse.where);
  setState(sfDragging, True);
  TEvent e = press;
  while (mouseEvent(e, evMouseMove | evMouseAuto)) {
    // Works from the starting bounds and the whole distance since the press, so being held at a
    // limit adds no drift. A window that began at x 5, pressed at 10, goes to 9 when the mouse is
    // at 14.
    placeBy(start, owner->makeLocal(e.mouse.where) - from, grow);
  }
  setState(sfDragging, False);
}

void TWindow::keyboardMoveResize() {
  if (!owner || !(flags & (wfMove | wfGrow))) return;
  const TRect start = getBounds();
  setState(sfDragging, True);
  for (;;) {
    TEvent e;
    getEvent(e);
    // Other events are dropped until Enter or Esc ends the loop.
    if (e.what != evKeyDown) continue;
    const ushort key = e.keyDown.keyCode;
    if (key == kbEnter) break;
    if (key == kbEsc) {
      // Esc puts back the bounds from before the first key, while Enter keeps the present ones.
      changeBounds(start);
      break;
    }
    TPoint d;
    switch (key) {
      case kbLeft: d.x = -1; break;
      case kbRight: d.x = 1; break;
      case kbUp: d.y = -1; break;
      case kbDown: d.y = 1; break;
      default: continue;
    }
    // Shift with an arrow resizes and an arrow alone moves, each only if the window's flags allow
    // it.
    const bool grow = (e.keyDown.controlKeyState & kbShift) != 0;
    if (!(flags & (grow ? wfGrow : wfMove))) continue;
    placeBy(getBounds(), d, grow);
  }
  setState(sfDragging, False);
}

void TWindow::handleEvent(TEvent& event) {
  // The subviews come first, so a control that uses Tab or a command itself keeps it from the
  // window.
  TGroup::handleEvent(event);
  if (event.what == evCommand) {
    // A null infoPtr addresses whichever window receives the command.
    const bool forThis = !event.message.infoPtr || event.message.infoPtr == this;
    if (event.message.command == cmClose && (flags & wfClose) && forThis && (state & sfModal)) {
      // Closing a modal window is cancelling it, as Esc does.
      event.message.command = cmCancel;
      // The event is rewritten and not cleared, so TDialog::handleEvent finds cmCancel after its
      // base call and ends the modal run.
      event.message.infoPtr = nullptr;
    } else if (event.message.command == cmZoom && (flags & wfZoom) && forThis) {
      zoom();
      clearEvent(event);
    }
  }
  if ((event.what == evKeyDown && event.keyDown.keyCode == kbCtrlF5) ||
      (event.what == evCommand && event.message.command == cmResize &&
       (!event.message.infoPtr || event.message.infoPtr == this))) {
    if (flags & (wfMove | wfGrow)) {
      clearEvent(event);
      keyboardMoveResize();
    }
  }
  if (event.what == evKeyDown && (event.keyDown.keyCode == kbTab || event.keyDown.keyCode == kbShiftTab)) {
    selectNext(event.keyDown.keyCode == kbShiftTab);
    clearEvent(event);
  }
}

TDialog::TDialog(const TRect& bounds, std::string_view aTitle) : TWindow(bounds, aTitle, 0) {
  palette = wpGrayWindow;
  // Without wfGrow and wfZoom the frame shows no zoom icon or grow corners, and Ctrl-F5 can only
  // move the dialog.
  flags = wfMove | wfClose;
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
        // Esc goes out as a cmCancel command and takes the same path as one from elsewhere,
        // instead of ending the run here.
        putEvent(event);
        clearEvent(event);
      } else if (event.keyDown.keyCode == kbEnter) {
        // Enter presses the focused button, otherwise the default one.
        auto* focusedButton = dynamic_cast<TButton*>(current);
        TButton* target = focusedButton;
        if (!target) {
          // Takes the first enabled default button in tab order; with none, Enter stays unhandled.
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
          // In a dialog that is not modal the command stays uncleared for others to handle.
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
  // Cancelling skips the subviews' checks, so a dialog can be left while a field holds input they
  // would refuse.
  if (command == cmCancel) return True;
  return TGroup::valid(command);
}
