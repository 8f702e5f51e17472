// The full-screen program's terminal on Windows: the console's input records through
// ReadConsoleInputW, the screen as the console's own cells (WriteConsoleOutputW) in a
// screen buffer of the program's, which is what VT's alternate screen is elsewhere. PC
// attributes are the console's attributes, so the colours are exact; in Windows
// Terminal and the classic console alike, and under Wine, whose console draws VT
// output of a whole screen garbled. The 80x25 screen is drawn centred in a larger
// window; a smaller one shows a notice until it is large enough. The console's modes
// and screen buffer are given back on every way out: return, exit(), Ctrl+Break, the
// window being closed, a crash.
#pragma once

#include <windows.h>

#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/console_input_windows.h"
#include "platform/terminal.h"

namespace platform {

class WindowsConsole final : public Terminal {
 public:
  // Takes over the console. Throws std::runtime_error when the program has none;
  // std::logic_error while another one exists.
  // colors 0: 16, or black and white where NO_COLOR is set.
  explicit WindowsConsole(const Clock& clock, int colors = 0);
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void show(const Screen& screen) override;
  bool waitEvent(InputEvent& ev, int64_t deadlineUs) override;
  bool keyWaiting() override;
  bool discardKey() override;
  // The console's input handle, signalled while records wait (see windows::handleSlot).
  int pollFd() const override;
  int colors() const override { return colors_; }

 private:
  // Takes in the records waiting now, without waiting.
  void takeReadable();
  void applySize(bool redraw);
  // Writes the cells of rows [y0, y1) that differ from what the console shows; all
  // of them when everything is to be drawn again.
  void writeCells(const Screen& screen, bool all);
  void placeCursor(const Screen& screen);
  WORD attributeOf(uint8_t pcAttribute) const;

  const Clock& clock_;
  HANDLE in_;
  HANDLE out_;     // the screen buffer that was active before
  HANDLE screen_;  // the program's own
  int colors_;
  ConsoleInputDecoder decoder_;
  int originX_ = 0;
  int originY_ = 0;
  std::deque<InputEvent> queue_;
  Screen last_;
  bool haveFrame_ = false;
  int columns_ = kScreenWidth;
  int rows_ = kScreenHeight;
  bool tooSmall_ = false;
};

}  // namespace platform
