// The screen model: 80x25 cells of a code-page byte and a PC attribute (background in
// the high nibble, foreground in the low nibble). The framework draws into it; a
// terminal backend shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  std::array<Cell, kScreenWidth * kScreenHeight> cells{};
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = false;
  bool cursorBlock = false;  // block cursor (overwrite mode) or underline

  Cell& at(int x, int y) { return cells[static_cast<std::size_t>(y * kScreenWidth + x)]; }
  const Cell& at(int x, int y) const { return cells[static_cast<std::size_t>(y * kScreenWidth + x)]; }
  bool operator==(const Screen&) const = default;
};

}  // namespace platform
