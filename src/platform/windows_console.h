// The full-screen program's terminal on Windows: the console's input records through
// ReadConsoleInputW, the screen as VT sequences written in UTF-16 (the console of
// Windows 10 1809 and later, and Windows Terminal). The 80x25 screen is drawn centred in
// a larger window; a smaller one shows a notice until it is large enough. The console's
// modes and screen are given back on every way out: return, exit(), Ctrl+Break, the
// window being closed, a crash.
#pragma once

#include <windows.h>

#include <deque>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console_input_windows.h"
#include "platform/output_writer.h"
#include "platform/terminal.h"

namespace platform {

class WindowsConsole final : public Terminal {
 public:
  // Takes over the console. Throws std::runtime_error when the program has none, or
  // one that shows no VT sequences; std::logic_error while another one exists.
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
  void writeOut(std::string_view utf8);

  const Clock& clock_;
  HANDLE in_;
  HANDLE out_;
  int colors_;
  ConsoleInputDecoder decoder_;
  OutputWriter writer_;
  std::deque<InputEvent> queue_;
  Screen last_;
  bool haveFrame_ = false;
  int columns_ = kScreenWidth;
  int rows_ = kScreenHeight;
  bool tooSmall_ = false;
};

}  // namespace platform
