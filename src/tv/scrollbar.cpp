/*
 * Draws a scroll bar and turns mouse presses on it into value changes. indicatorPos and valueAt
 * convert between values and cells, and drawing, hit testing and dragging all rely on them. Every
 * change made here goes through setParams, which keeps the value in range, redraws, and broadcasts
 * to the owner only if the value itself moved.
 */
#include "tv/scrollbar.h"

#include <algorithm>

#include "tv/palettes.h"

namespace {

// Parts of a bar under the mouse.
enum Part { kArrowBack, kArrowForward, kPageBack, kPageForward, kIndicator };

// Arrows, page area, indicator, and the track of a bar with nothing to scroll.
constexpr char kHorizontal[] = "\x11\x10\xB1\xFE\xB2";  // ◄ ► ▒ ■ ▓
constexpr char kVertical[] = "\x1E\x1F\xB1\xFE\xB2";    // ▲ ▼ ▒ ■ ▓

}  // namespace

TScrollBar::TScrollBar(const TRect& bounds) : TView(bounds) {}

TPalette TScrollBar::getPalette() const { return pal::kScrollBar; }

// Rounds to the nearest cell. With length 10, range 0 to 100 and value 50, span is 7 and the
// result is 1 + (350 + 50) / 100 = 5. The product is taken in long long because it can exceed an
// int.
int TScrollBar::indicatorPos() const {
  int span = length() - 3;  // cells the indicator can stand on, less one
  int range = maxVal - minVal;
  if (span <= 0 || range <= 0) return 1;
  return 1 + static_cast<int>((static_cast<long long>(value - minVal) * span + range / 2) / range);
}

// Not an exact inverse of indicatorPos: in the same bar cell 5 gives 57, as 8 cells can't
// represent 101 values. The end cells do give exactly minVal and maxVal.
int TScrollBar::valueAt(int pos) const {
  int span = length() - 3;
  int range = maxVal - minVal;
  if (span <= 0 || range <= 0) return minVal;
  // Dragging past either end holds the value at that limit.
  pos = std::clamp(pos, 1, span + 1);
  return minVal + static_cast<int>((static_cast<long long>(pos - 1) * range + span / 2) / span);
}

void TScrollBar::draw() {
  const char* chars = vertical() ? kVertical : kHorizontal;
  uchar page = static_cast<uchar>(getColor(1));
  uchar arrows = static_cast<uchar>(getColor(2));
  uchar mark = static_cast<uchar>(getColor(3));
  int len = length();
  const bool scrolls = maxVal > minVal;
  TDrawBuffer b;
  b.moveChar(0, scrolls ? chars[2] : chars[4], page, len);
  b.moveChar(0, chars[0], arrows, 1);
  if (len > 1) b.moveChar(len - 1, chars[1], arrows, 1);
  if (len > 2 && scrolls) b.moveChar(indicatorPos(), chars[3], mark, 1);
  if (vertical()) {
    // The buffer holds one row, so a vertical bar is written cell by cell.
    for (int y = 0; y < len; ++y) {
      TDrawBuffer cell;
      cell.moveChar(0, static_cast<char>(b[y].ch), b[y].attr, 1);
      writeLine(0, y, 1, 1, cell);
    }
  } else {
    writeLine(0, 0, size.x, 1, b);
  }
}

void TScrollBar::setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep) {
  // std::clamp needs ordered bounds, so a maximum below the minimum, such as 0 to -1, becomes an
  // empty range.
  aMax = std::max(aMax, aMin);
  aValue = std::clamp(aValue, aMin, aMax);
  bool moved = aValue != value;
  bool changed = moved || aMin != minVal || aMax != maxVal;
  value = aValue;
  minVal = aMin;
  maxVal = aMax;
  pgStep = aPgStep;
  arStep = aArStep;
  if (changed) drawView();
  // The fields are already updated when the owner hears of it. Narrowing the range can trigger
  // this too: value 80 with a new maximum of 50 moves to 50.
  if (moved) scrollDraw();
}

void TScrollBar::scrollDraw() {
  drawView();
  message(owner, evBroadcast, cmScrollBarChanged, this);
}

int TScrollBar::partAt(TPoint local) const {
  int at = vertical() ? local.y : local.x;
  // Positions beyond the ends count as the arrows.
  if (at <= 0) return kArrowBack;
  if (at >= length() - 1) return kArrowForward;
  int mark = indicatorPos();
  if (at < mark) return kPageBack;
  if (at > mark) return kPageForward;
  return kIndicator;
}

void TScrollBar::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what != evMouseDown) return;
  TPoint local = makeLocal(event.mouse.where);
  int part = partAt(local);
  if (part == kIndicator) {
    // Drag the indicator; the value follows it.
    TEvent e = event;
    while (mouseEvent(e, evMouseMove | evMouseAuto)) {
      TPoint p = makeLocal(e.mouse.where);
      setValue(valueAt(vertical() ? p.y : p.x));
    }
  } else {
    int step = 0;
    switch (part) {
      case kArrowBack: step = -arStep; break;
      case kArrowForward: step = arStep; break;
      case kPageBack: step = -pgStep; break;
      default: step = pgStep; break;
    }
    setValue(value + step);
    // Holding the button repeats while the mouse stays on the same part.
    TEvent e = event;
    // The part is worked out afresh each time, so paging pauses once the indicator reaches or
    // passes the mouse.
    while (mouseEvent(e, evMouseAuto))
      if (mouseInView(e.mouse.where) && partAt(makeLocal(e.mouse.where)) == part) setValue(value + step);
  }
  clearEvent(event);
}
