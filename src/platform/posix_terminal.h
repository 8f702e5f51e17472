// The real terminal: raw termios on a tty, our own input decoder and output writer.
// The 80x25 screen is drawn centred in a larger terminal; a smaller one shows a notice
// until it is large enough, and input meanwhile is dropped. Resizes are handled here (SIGWINCH wakes the wait) and the
// terminal is restored on every way out: by the destructor, at exit() and after a crash
// (see term_restore), and given back while the program is stopped from outside. A stop
// signal (see watchStop) or the end of the terminal's input ends the program through
// waitEvent's StopRequested, so that its own code tears it down.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/input_decoder.h"
#include "platform/output_writer.h"
#include "platform/terminal.h"

namespace platform {

struct PosixTerminalOptions {
  int inFd = 0;         // the terminal's input; its modes are changed (usually stdin)
  int outFd = 1;        // where the screen goes (usually stdout, the same tty)
  std::string codeSet;  // the terminal's character set (see OutputWriter); empty: the locale's
  int colors = 0;       // the colours it shows (below 8: black and white); 0: as the environment says
};

class PosixTerminal final : public Terminal {
 public:
  // Takes over the terminal: alternate screen, raw mode (Ctrl+C is a key), mouse
  // reporting, no autowrap, hidden cursor. Throws std::runtime_error when inFd is not a
  // terminal and std::logic_error while another PosixTerminal exists.
  explicit PosixTerminal(const Clock& clock, const PosixTerminalOptions& options = {});
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  void show(const Screen& screen) override;
  bool waitEvent(InputEvent& ev, int64_t deadlineUs) override;
  bool keyWaiting() override;
  bool discardKey() override;
  // The input, or with a stop watched a descriptor readable when either is.
  int pollFd() const override { return either_ >= 0 ? either_ : inFd_; }
  int colors() const override { return colors_; }
  void watchStop(Signals& signals) override;

  // The terminal's size as last seen, and whether the screen is drawn (not the notice).
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool screenFits() const { return !tooSmall_; }
  // The terminal answered the keyboard query and was put into the progressive keyboard
  // protocol's "disambiguate escape codes" level (until the program ends).
  bool keysDisambiguated() const { return keysDisambiguated_; }

 private:
  enum class Poll { Timeout, Activity };
  // Waits up to timeoutMs (-1 forever) for input or a wake-up (and a stop signal when
  // stopWakes), and handles what came.
  Poll pollOnce(int timeoutMs, bool stopWakes = false);
  // The signal the program is to end on (SIGHUP once the input has ended), else 0.
  int stopSignal();
  // Takes in whatever is readable now, without waiting.
  void takeReadable();
  void readInput();
  void handleWakeups();
  void applySize(bool redraw);
  void deliver(std::vector<InputEvent>& events);
  // Decides a pending lone ESC or cut-off sequence, waiting out its timeout.
  void settlePending();
  void writeOut(std::string_view bytes);

  const Clock& clock_;
  int inFd_;
  int outFd_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string codeSet_;
  int colors_;
  InputDecoder decoder_;
  OutputWriter writer_;
  std::deque<InputEvent> queue_;
  Screen last_;
  bool haveFrame_ = false;
  int columns_ = kScreenWidth;
  int rows_ = kScreenHeight;
  bool tooSmall_ = false;
  bool keysDisambiguated_ = false;
  Signals* signals_ = nullptr;
  int either_ = -1;       // an epoll set of the input and the stop's descriptor
  int stopFdShown_ = -1;  // the stop's descriptor in that set last
  bool hungUp_ = false;   // the input ended: the terminal is gone
};

// The code set of the locale the environment names (LC_ALL, LC_CTYPE, LANG), e.g.
// "UTF-8", "ISO-8859-2" or "ANSI_X3.4-1968"; the program's own locale is left as it was.
// A locale that is not installed is taken by the code set in its name ("" when none).
std::string localeCodeSet();

}  // namespace platform
