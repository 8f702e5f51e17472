/*
 * Edits a single line of bytes and scrolls it sideways between two edge columns kept for the
 * arrows. The public fields can be changed from outside, so drawing, event handling and getData()
 * first call clampData() to make the positions fit the text. An edit then changes data or curPos,
 * calls adjust() to bring the cursor into view, and redraws. anchor_ is the fixed end of a
 * selection being extended; selStart and selEnd are the ordered pair made from it and curPos.
 */
#include "tv/inputline.h"

#include <algorithm>
#include <cstring>

#include "tv/palettes.h"

namespace {

constexpr char kLeftArrow = '\x11';   // ◄ more text to the left
constexpr char kRightArrow = '\x10';  // ► more text to the right

}  // namespace

TInputLine::TInputLine(const TRect& bounds, int aMaxLen) : TView(bounds), maxLen(aMaxLen) {
  options |= ofSelectable | ofFirstClick;
  state |= sfCursorVis;
  adjust();
}

TPalette TInputLine::getPalette() const { return pal::kInputLine; }

// The text is cut first because the positions are limited to its new length, and selStart is
// settled before selEnd because it is the lower bound for selEnd.
void TInputLine::clampData() {
  if (length() > maxChars()) data.resize(static_cast<size_t>(maxChars()));
  int len = length();
  curPos = std::clamp(curPos, 0, len);
  selStart = std::clamp(selStart, 0, len);
  selEnd = std::clamp(selEnd, selStart, len);
  anchor_ = std::clamp(anchor_, 0, len);
  firstPos = std::clamp(firstPos, 0, len);
}

void TInputLine::adjust() {
  clampData();
  int w = textWidth();
  // Keeps curPos between firstPos and firstPos + w. In a view 10 wide, w is 8: with 12 characters
  // and the cursor at 12, firstPos becomes 4 and the cursor stands in column 9, the right edge.
  if (firstPos > curPos) firstPos = curPos;
  if (firstPos < curPos - w) firstPos = curPos - w;
  // Keep the field filled when the text got shorter.
  firstPos = std::min(firstPos, std::max(0, length() - w));
  cursor = {curPos - firstPos + 1, 0};
}

void TInputLine::draw() {
  clampData();
  uchar color = static_cast<uchar>(getColor(focused() ? 2 : 1));
  int w = textWidth();
  TDrawBuffer b;
  b.moveChar(0, ' ', color, size.x);
  int shown = std::min(w, length() - firstPos);
  if (shown > 0) b.moveBuf(1, data.data() + firstPos, color, shown);
  if ((state & sfSelected) && hasSelection()) {
    int l = std::max(selStart - firstPos, 0);
    int r = std::min(selEnd - firstPos, w);
    // Character 0 leaves the text written above in place and changes just its colour.
    if (l < r) b.moveChar(1 + l, 0, static_cast<uchar>(getColor(3)), r - l);
  }
  uchar arrows = static_cast<uchar>(getColor(4));
  if (firstPos > 0) b.moveChar(0, kLeftArrow, arrows, 1);
  if (firstPos + w < length()) b.moveChar(size.x - 1, kRightArrow, arrows, 1);
  writeLine(0, 0, size.x, size.y, b);
}

void TInputLine::setState(ushort aState, Boolean enable) {
  TView::setState(aState, enable);
  // Tied to sfSelected alone, so switching sfCursorIns with Ins leaves the selection as it is.
  if (aState & sfSelected) selectAll(enable);
}

void TInputLine::setText(std::string_view text) {
  data.assign(text.substr(0, static_cast<size_t>(maxChars())));
  selectAll(True);
}

void TInputLine::selectAll(Boolean enable) {
  clampData();
  selStart = 0;
  selEnd = enable ? length() : 0;
  curPos = selEnd;
  anchor_ = 0;
  // Starting from 0, adjust() scrolls as far as the cursor needs, so a selected text longer than
  // the field shows its end.
  firstPos = 0;
  adjust();
  drawView();
}

ushort TInputLine::dataSize() { return static_cast<ushort>(std::max(maxLen, 0)); }

// rec must have room for maxLen bytes. After clampData() the text has at most maxLen - 1 bytes, so
// a NUL remains behind it: maxLen 5 with "abc" gives the three letters and two NULs.
void TInputLine::getData(void* rec) {
  if (maxLen <= 0) return;
  clampData();
  auto* out = static_cast<char*>(rec);
  std::memset(out, 0, static_cast<size_t>(maxLen));
  std::memcpy(out, data.data(), data.size());
}

void TInputLine::setData(void* rec) {
  const auto* in = static_cast<const char*>(rec);
  // The bounded length keeps the read within maxChars() bytes when rec has no NUL there.
  data.assign(in, strnlen(in, static_cast<size_t>(maxChars())));
  selectAll(True);
}

void TInputLine::deleteSelection() {
  data.erase(static_cast<size_t>(selStart), static_cast<size_t>(selEnd - selStart));
  curPos = anchor_ = selEnd = selStart;
}

void TInputLine::moveCursor(int pos, bool extend) {
  // A new selection is anchored where the cursor stood before the move; a running one keeps its
  // anchor. From 5, Shift+Left twice selects [4, 5) and then [3, 5).
  if (!extend || !hasSelection()) anchor_ = curPos;
  curPos = std::clamp(pos, 0, length());
  if (extend) {
    selStart = std::min(anchor_, curPos);
    selEnd = std::max(anchor_, curPos);
  } else {
    anchor_ = selStart = selEnd = curPos;
  }
}

void TInputLine::typeChar(char c) {
  if (hasSelection()) deleteSelection();
  // At the end of the text, overwrite mode inserts too. A full line drops the character, but a
  // selection is deleted first and so makes room.
  if (overwriting() && curPos < length()) {
    data[static_cast<size_t>(curPos++)] = c;
  } else if (length() < maxChars()) {
    data.insert(static_cast<size_t>(curPos++), 1, c);
  }
  anchor_ = selStart = selEnd = curPos;
}

int TInputLine::positionAt(int column) const { return std::clamp(std::max(column, 1) - 1 + firstPos, 0, length()); }

void TInputLine::trackMouse(TEvent& event) {
  int x = makeLocal(event.mouse.where).x;
  // A press on an arrow scrolls by one character. The cursor is pulled into the shown part, or
  // adjust() would scroll straight back to it.
  if (x == 0 && firstPos > 0) {
    --firstPos;
    curPos = std::min(curPos, firstPos + textWidth());
  } else if (x == size.x - 1 && firstPos + textWidth() < length()) {
    ++firstPos;
    curPos = std::max(curPos, firstPos);
  } else if (event.mouse.doubleClick) {
    selectAll(True);
    return;
  } else {
    // Press places the cursor; dragging selects from there.
    anchor_ = curPos = selStart = selEnd = positionAt(x);
    adjust();
    drawView();
    TEvent e = event;
    while (mouseEvent(e, evMouseMove | evMouseAuto)) {
      moveCursor(positionAt(makeLocal(e.mouse.where).x), true);
      adjust();
      drawView();
    }
    return;
  }
  selStart = selEnd = anchor_ = curPos;
  adjust();
  drawView();
}

void TInputLine::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what == evMouseDown) {
    clampData();
    trackMouse(event);
    clearEvent(event);
    return;
  }
  if (event.what != evKeyDown) return;
  clampData();
  bool extend = (event.keyDown.controlKeyState & kbShift) != 0;
  switch (event.keyDown.keyCode) {
    case kbLeft: moveCursor(curPos - 1, extend); break;
    case kbRight: moveCursor(curPos + 1, extend); break;
    case kbHome: moveCursor(0, extend); break;
    case kbEnd: moveCursor(length(), extend); break;
    case kbBack:
      if (hasSelection()) {
        deleteSelection();
      } else if (curPos > 0) {
        data.erase(static_cast<size_t>(--curPos), 1);
        moveCursor(curPos, false);
      }
      break;
    case kbDel:
      if (hasSelection()) {
        deleteSelection();
      } else if (curPos < length()) {
        data.erase(static_cast<size_t>(curPos), 1);
      }
      break;
    case kbIns: setState(sfCursorIns, !overwriting()); break;
    default: {
      uchar ch = event.keyDown.charCode();
      // Characters arrive as code-page bytes; control keys (below blank) are not ours.
      if (ch < 0x20) return;
      typeChar(static_cast<char>(ch));
      break;
    }
  }
  adjust();
  drawView();
  clearEvent(event);
}
