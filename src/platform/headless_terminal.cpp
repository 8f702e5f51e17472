/*
 * Input and output meet in memory here. The push methods fill a queue that waitEvent drains; once
 * it is empty, a real wait runs one scripted step, which may refill it. In the other direction,
 * show copies the screen into shown_, which row, dump and find read, so a step sees what was drawn
 * last.
 */
#include "platform/headless_terminal.h"

#include "platform/codepage.h"
#include "platform/keys.h"

namespace platform {

void HeadlessTerminal::pushKey(uint16_t keyCode, uint8_t controlKeys) {
  InputEvent ev;
  ev.kind = InputEvent::Kind::Key;
  ev.keyCode = keyCode;
  ev.controlKeys = controlKeys;
  queue_.push_back(ev);
}

void HeadlessTerminal::pushText(std::string_view cpText) {
  // Without the unsigned cast, a signed char such as 0xE1 would become key code 0xFFE1.
  for (char c : cpText) pushKey(static_cast<unsigned char>(c));
}

void HeadlessTerminal::pushMouse(InputEvent::Kind kind, int x, int y, uint8_t buttons, bool doubleClick) {
  InputEvent ev;
  ev.kind = kind;
  ev.x = x;
  ev.y = y;
  ev.buttons = buttons;
  ev.doubleClick = doubleClick;
  queue_.push_back(ev);
}

void HeadlessTerminal::click(int x, int y) {
  pushMouse(InputEvent::Kind::MouseDown, x, y, mbLeftButton);
  pushMouse(InputEvent::Kind::MouseUp, x, y, 0);
}

std::string HeadlessTerminal::row(int y, int x0, int x1) const {
  std::string s;
  for (int x = x0; x < x1; ++x) s.push_back(static_cast<char>(shown_.at(x, y).ch));
  return s;
}

std::string HeadlessTerminal::dump() const {
  std::string out;
  for (int y = 0; y < kScreenHeight; ++y) {
    out += cpToUtf8(row(y));
    out.push_back('\n');
  }
  return out;
}

bool HeadlessTerminal::find(std::string_view cpText, int* px, int* py) const {
  for (int y = 0; y < kScreenHeight; ++y) {
    // One byte per cell makes the match offset the column; text running on into the next row is
    // not found.
    size_t pos = row(y).find(cpText);
    if (pos != std::string::npos) {
      if (px) *px = static_cast<int>(pos);
      if (py) *py = y;
      return true;
    }
  }
  return false;
}

void HeadlessTerminal::show(const Screen& screen) {
  int changed = 0;
  // Must run before shown_ is overwritten, or the count would be 0.
  for (size_t i = 0; i < screen.cells.size(); ++i)
    if (!(screen.cells[i] == shown_.cells[i])) ++changed;
  changedLast_ = changed;
  shown_ = screen;
  ++showCalls_;
}

bool HeadlessTerminal::waitEvent(InputEvent& ev, int64_t deadlineUs) {
  if (queue_.empty()) {
    if (deadlineUs == 0) return false;  // a look, not a wait: the script waits too
    if (steps_.empty()) throw NoMoreInput();
    Step step = std::move(steps_.front());
    // Removed before it runs, so scriptDone inside the step no longer counts it.
    steps_.pop_front();
    step(*this);
    if (queue_.empty()) return false;
  }
  ev = queue_.front();
  queue_.pop_front();
  return true;
}

bool HeadlessTerminal::keyWaiting() {
  for (const auto& e : queue_)
    if (e.kind == InputEvent::Kind::Key) return true;
  return false;
}

bool HeadlessTerminal::discardKey() {
  // Events ahead of the first key are lost too: mouse, key, key leaves one key.
  while (!queue_.empty()) {
    bool key = queue_.front().kind == InputEvent::Kind::Key;
    queue_.pop_front();
    if (key) return true;
  }
  return false;
}

}  // namespace platform
