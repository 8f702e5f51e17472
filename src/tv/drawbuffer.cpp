/*
 * Fills one row of cells in memory before it goes to the screen. Writes are clipped to columns 0
 * to 131, so an indent may be negative or a text too long. Text left of column 0 still uses up its
 * columns, which keeps the visible rest in its place.
 */
#include "tv/drawbuffer.h"

void TDrawBuffer::moveChar(int indent, char c, uchar attr, int count) {
  for (int i = indent; i < indent + count && i < maxViewWidth; ++i) {
    if (i < 0) continue;
    if (c != 0) cells_[static_cast<size_t>(i)].ch = static_cast<uchar>(c);
    if (attr != 0) cells_[static_cast<size_t>(i)].attr = attr;
  }
}

void TDrawBuffer::moveStr(int indent, std::string_view str, uchar attr) {
  int i = indent;
  for (char c : str) {
    if (i >= maxViewWidth) break;
    if (i >= 0) {
      cells_[static_cast<size_t>(i)].ch = static_cast<uchar>(c);
      if (attr != 0) cells_[static_cast<size_t>(i)].attr = attr;
    }
    ++i;
  }
}

void TDrawBuffer::moveCStr(int indent, std::string_view str, TAttrPair attrs) {
  uchar attr[2] = {static_cast<uchar>(attrs & 0xFF), static_cast<uchar>(attrs >> 8)};
  int which = 0;
  int i = indent;
  for (char c : str) {
    if (c == '~') {
      // A tilde takes no column: "~O~pen" at indent 3 puts the O in column 3 with the high
      // attribute and "pen" in 4 to 6 with the low one. Unlike in moveStr, an attribute of 0 is
      // written.
      which ^= 1;
      continue;
    }
    if (i >= maxViewWidth) break;
    if (i >= 0) {
      cells_[static_cast<size_t>(i)].ch = static_cast<uchar>(c);
      cells_[static_cast<size_t>(i)].attr = attr[which];
    }
    ++i;
  }
}

void TDrawBuffer::moveBuf(int indent, const char* source, uchar attr, int count) {
  moveStr(indent, std::string_view(source, static_cast<size_t>(count < 0 ? 0 : count)), attr);
}

void TDrawBuffer::putAttribute(int indent, uchar attr) {
  if (indent >= 0 && indent < maxViewWidth) cells_[static_cast<size_t>(indent)].attr = attr;
}

void TDrawBuffer::putChar(int indent, char c) {
  if (indent >= 0 && indent < maxViewWidth) cells_[static_cast<size_t>(indent)].ch = static_cast<uchar>(c);
}

int cstrlen(std::string_view s) {
  int n = 0;
  for (char c : s)
    if (c != '~') ++n;
  return n;
}
