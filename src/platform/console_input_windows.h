// Turns the console's input records (ReadConsoleInputW) into input events with PC key
// codes: keys with their modifiers, the mouse, window-size changes. No I/O, so that
// tests hand it records of their own.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/terminal.h"

namespace platform {

class ConsoleInputDecoder {
 public:
  // Where the screen's top-left cell lies in the console window, and the window's
  // top-left cell in the screen buffer (mouse records give buffer cells). Presses outside
  // the 80x25 area are dropped.
  void setOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
  }
  void setWindowCorner(int left, int top) {
    windowLeft_ = left;
    windowTop_ = top;
  }

  // Appends the events of one record; true when it says the window's size changed.
  bool decode(const INPUT_RECORD& record, std::vector<InputEvent>& out);

 private:
  void key(const KEY_EVENT_RECORD& k, std::vector<InputEvent>& out) const;
  void mouse(const MOUSE_EVENT_RECORD& m, std::vector<InputEvent>& out);

  int originX_ = 0;
  int originY_ = 0;
  int windowLeft_ = 0;
  int windowTop_ = 0;
  uint8_t held_ = 0;       // buttons the console last reported held
  uint8_t delivered_ = 0;  // buttons whose press was passed on and not yet released
};

}  // namespace platform
