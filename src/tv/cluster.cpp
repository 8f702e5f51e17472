/*
 * Draws a column of labelled items and lets mouse, arrows, hot keys and space choose among them;
 * TRadioButtons supplies the look and the meaning of a choice. Two states are kept apart: `sel` is
 * the row with the focus, `value` is the data exchanged through getData and setData. handleEvent
 * moves `sel` through moveSel, then calls press to choose an item, or movedTo after an arrow key.
 * For radio buttons both store the row in `value`, and mark reads it back when drawing.
 */
#include "tv/cluster.h"

#include <cstring>

#include "tv/palettes.h"

namespace {

// Takes over the list: the strings are copied and the list is deleted, so the caller must not use
// it afterwards.
std::vector<std::string> takeItems(TSItem* list) {
  std::vector<std::string> items;
  for (const TSItem* p = list; p; p = p->next) items.push_back(p->value);
  delete list;
  return items;
}

uchar upper(uchar c) { return (c >= 'a' && c <= 'z') ? static_cast<uchar>(c - 'a' + 'A') : c; }

// Both columns fit a five-character icon such as " ( ) ": the marker lands between the brackets
// and the text follows directly.
constexpr int kMarkerColumn = 2;
constexpr int kTextColumn = 5;

}  // namespace

TCluster::TCluster(const TRect& bounds, TSItem* aStrings) : TCluster(bounds, takeItems(aStrings)) {}

TCluster::TCluster(const TRect& bounds, std::vector<std::string> items) : TView(bounds), strings(std::move(items)) {
  // Pre- and post-processing let the cluster see keys while another view has the focus, which its
  // hot keys need.
  options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
  placeCursor();
}

TPalette TCluster::getPalette() const { return pal::kCluster; }

void TCluster::drawBox(std::string_view icon, char marker) {
  bool disabled = state & sfDisabled;
  // A pair holds the normal attribute in the low byte and the hot-key attribute in the high byte;
  // moveCStr switches between them at each tilde.
  TAttrPair normal = disabled ? getColor(0x0404) : getColor(0x0301);
  TAttrPair chosen = disabled ? normal : getColor(0x0502);
  bool hasFocus = focused();
  for (int y = 0; y < size.y; ++y) {
    TDrawBuffer b;
    TAttrPair color = (hasFocus && y == sel) ? chosen : normal;
    b.moveChar(0, ' ', static_cast<uchar>(color & 0xFF), size.x);
    if (y < itemCount()) {
      b.moveStr(0, icon, static_cast<uchar>(color & 0xFF));
      if (mark(y)) b.putChar(kMarkerColumn, marker);
      b.moveCStr(kTextColumn, strings[static_cast<size_t>(y)], color);
    }
    writeLine(0, y, size.x, 1, b);
  }
}

int TCluster::findSel(TPoint p) const {
  if (!getExtent().contains(p) || p.y >= itemCount()) return -1;
  return p.y;
}

void TCluster::placeCursor() {
  // Items below the last row exist but have no place for the cursor.
  if (sel < size.y && kMarkerColumn < size.x) {
    setCursor(kMarkerColumn, sel);
    showCursor();
  } else {
    hideCursor();
  }
}

void TCluster::moveSel(int item) {
  sel = item;
  placeCursor();
  drawView();
}

void TCluster::changeBounds(const TRect& bounds) {
  TView::changeBounds(bounds);
  // A new height can push the focused row out of view or bring it back, so the cursor is placed
  // again.
  placeCursor();
}

void TCluster::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (!(options & ofSelectable) || (state & sfDisabled)) return;
  if (event.what == evMouseDown) {
    int item = findSel(makeLocal(event.mouse.where));
    if (item >= 0) {
      moveSel(item);
      // Follow the mouse; the item under it when the button is released is chosen.
      TEvent e = event;
      while (mouseEvent(e, evMouseMove)) {
        int now = findSel(makeLocal(e.mouse.where));
        if (now >= 0 && now != sel) moveSel(now);
      }
      // Released outside the items this gives -1: nothing is pressed, and the focus stays on the
      // last row the drag reached.
      item = findSel(makeLocal(e.mouse.where));
      if (item >= 0) {
        moveSel(item);
        press(item);
      }
    }
    drawView();
    clearEvent(event);
    return;
  }
  if (event.what != evKeyDown) return;
  int count = itemCount();
  ushort key = event.keyDown.keyCode;
  if (key == kbUp || key == kbDown || key == kbLeft || key == kbRight) {
    if (!focused() || count == 0) return;
    int step = (key == kbUp || key == kbLeft) ? -1 : 1;
    // Adding count before the second remainder keeps the result from going negative: with 3 items,
    // up from row 0 gives -1, then 2.
    moveSel(((sel + step) % count + count) % count);
    movedTo(sel);
    clearEvent(event);
    return;
  }
  uchar ch = event.keyDown.charCode();
  for (int i = 0; i < count; ++i) {
    char c = hotKey(strings[static_cast<size_t>(i)]);
    if (!c) continue;
    bool alt = key == getAltCode(c);
    // A plain letter counts in the post-process phase alone, so a focused input line gets it
    // first; an Alt key has no such condition.
    bool plain = ch && owner && owner->phase == Phase::PostProcess && upper(ch) == static_cast<uchar>(c);
    if (alt || plain) {
      select();
      moveSel(i);
      press(i);
      clearEvent(event);
      return;
    }
  }
  // With an empty list `sel` is 0 and equals count, so space presses nothing.
  if (ch == ' ' && focused() && sel < count) {
    press(sel);
    drawView();
    clearEvent(event);
  }
}

ushort TCluster::dataSize() { return sizeof(ushort); }

void TCluster::getData(void* rec) { std::memcpy(rec, &value, sizeof value); }

void TCluster::setData(void* rec) {
  // The value is kept even when no item has that number, so getData returns it unchanged until an
  // item is pressed.
  std::memcpy(&value, rec, sizeof value);
  // A value outside the list marks no item; the focus then starts on the first.
  moveSel(value < itemCount() ? value : 0);
}

void TRadioButtons::draw() { drawBox(" ( ) ", '\x07'); }

Boolean TRadioButtons::mark(int item) { return item == value; }

void TRadioButtons::press(int item) {
  value = static_cast<ushort>(item);
  drawView();
}

// Moving with the arrows also chooses, so here the mark follows the focus without the space key.
void TRadioButtons::movedTo(int item) { press(item); }
