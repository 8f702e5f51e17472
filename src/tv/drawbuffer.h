// A row of cells that a view fills and then writes to the screen with writeLine.
#pragma once

#include <array>
#include <string_view>

#include "platform/screen.h"
#include "tv/types.h"

// Two attributes: low byte for normal text, high byte for text between tildes.
using TAttrPair = ushort;

class TDrawBuffer {
 public:
  static constexpr int maxViewWidth = 132;

  // Fills count cells from indent with c (0: keep the characters) in attr (0: keep).
  void moveChar(int indent, char c, uchar attr, int count);
  // Copies the text from indent in attr (0: keep the attributes).
  void moveStr(int indent, std::string_view str, uchar attr);
  // Copies the text; '~' toggles between the low and the high attribute of the pair.
  void moveCStr(int indent, std::string_view str, TAttrPair attrs);
  // Copies count characters of the text.
  void moveBuf(int indent, const char* source, uchar attr, int count);
  void putAttribute(int indent, uchar attr);
  void putChar(int indent, char c);

  const platform::Cell* data() const { return cells_.data(); }
  const platform::Cell& operator[](int i) const { return cells_[static_cast<size_t>(i)]; }

 private:
  std::array<platform::Cell, maxViewWidth> cells_{};
};

// Length of a text without its tildes.
int cstrlen(std::string_view s);
