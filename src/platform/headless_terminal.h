// A terminal without a terminal: keeps the last shown screen in memory and hands out
// scripted input events. The program's own tests drive the whole application through it.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace platform {

// Thrown by waitEvent when the program waits for input after the script has ended.
struct NoMoreInput : std::exception {
  const char* what() const noexcept override { return "the program waited for input after the script ended"; }
};

class HeadlessTerminal final : public Terminal {
 public:
  using Step = std::function<void(HeadlessTerminal&)>;

  void push(const InputEvent& ev) { queue_.push_back(ev); }
  void pushKey(uint16_t keyCode, uint8_t controlKeys = 0);
  // One key event per code-page byte.
  void pushText(std::string_view cpText);
  void pushMouse(InputEvent::Kind kind, int x, int y, uint8_t buttons, bool doubleClick = false);
  // A left click: press and release at one cell.
  void click(int x, int y);

  // Appends a step of the script. Whenever the program waits for input (a wait, not a
  // mere look) and the queue is empty, the next step runs (it may inspect the screen and queue events); a step that
  // queues nothing lets the wait time out once. With no step left waitEvent throws
  // NoMoreInput.
  void then(Step step) { steps_.push_back(std::move(step)); }
  bool scriptDone() const { return steps_.empty() && queue_.empty(); }

  const Screen& screen() const { return shown_; }
  // Row y of the shown screen as code-page bytes, or columns [x0, x1).
  std::string row(int y, int x0 = 0, int x1 = kScreenWidth) const;
  // The whole screen as UTF-8 text, one line per row (for failure messages).
  std::string dump() const;
  // Finds a code-page text on the screen; false when absent. Sets x and y of its start.
  bool find(std::string_view cpText, int* x = nullptr, int* y = nullptr) const;

  // The colours the program is told the terminal has (16 unless set).
  void setColors(int n) { colors_ = n; }
  int colors() const override { return colors_; }

  int showCalls() const { return showCalls_; }
  int changedCellsLastShow() const { return changedLast_; }

  void show(const Screen& screen) override;
  bool waitEvent(InputEvent& ev, int64_t deadlineUs) override;
  bool keyWaiting() override;
  bool discardKey() override;
  int pollFd() const override { return -1; }

 private:
  std::deque<InputEvent> queue_;
  std::deque<Step> steps_;
  Screen shown_;
  int showCalls_ = 0;
  int changedLast_ = 0;
  int colors_ = 16;
};

}  // namespace platform
