#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/signals.h"
#include "platform/term_restore.h"
#include "platform/terminal_type.h"

namespace platform {
namespace {

// Alternate screen, no autowrap (the writer relies on it), ASCII character set, hidden
// cursor, mouse press/release with drag motion in SGR form.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l\x1b(B\x1b[?25l\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kLeaveDecscusr =
    "\x1b[0m\x1b(B\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view kLeaveLinux =
    "\x1b[0m\x1b(B\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?0c\x1b[?7h\x1b[?25h\x1b[?1049l";
// Asks whether the terminal speaks the progressive keyboard protocol; the device
// attributes that every terminal answers tell a terminal that does not (see readInput).
constexpr std::string_view kKeyboardQuery = "\x1b[?u\x1b[c";
// Its "disambiguate escape codes" level: Esc (CSI 27 u) and Alt+letter need no wait.
// Pushed on the alternate screen's own stack, popped before leaving it.
constexpr std::string_view kKeyboardPush = "\x1b[>1u";
constexpr std::string_view kKeyboardPop = "\x1b[<u";
// Default colours, blank screen, nothing else known.
constexpr std::string_view kClear = "\x1b[0m\x1b(B\x1b[2J";

termios rawModes(termios t) {
  // No echo, no line editing, no signals from keys (Ctrl+C, Ctrl+Z are keys), no flow
  // control, no CR/NL translation either way, 8-bit bytes.
  t.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  t.c_oflag &= static_cast<tcflag_t>(~OPOST);
  t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool isLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term && std::string_view(term).substr(0, 5) == "linux";
}

int msUntil(int64_t untilUs, int64_t nowUs) {
  int64_t ms = (untilUs - nowUs + 999) / 1000;  // rounded up: never wake before the deadline
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// A notice for a terminal too small for the screen, word-wrapped and centred.
std::string smallNotice(int cols, int rows) {
  std::string text =
      "Lumvera needs a terminal of at least 80x25 (now " + std::to_string(cols) + "x" + std::to_string(rows) + ").";
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > cols) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  lines.push_back(line);
  std::string out;
  int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
  for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
    std::string l = lines[i].substr(0, static_cast<size_t>(std::max(cols, 1)));
    int left = std::max(0, (cols - static_cast<int>(l.size())) / 2);
    out += "\x1b[" + std::to_string(top + static_cast<int>(i) + 1) + ";" + std::to_string(left + 1) + "H" + l;
  }
  return out;
}

}  // namespace

std::string localeCodeSet() {
  // A locale object of its own rather than setlocale: freed, it gives its data file's
  // pages back, where one set (even for a moment) stays mapped for the whole run.
  if (locale_t own = newlocale(LC_CTYPE_MASK, "", locale_t{})) {
    std::string codeSet = nl_langinfo_l(CODESET, own);
    freelocale(own);
    return codeSet;
  }
  // The locale the environment names is not installed: go by its name
  // (language_TERRITORY.CODESET@modifier).
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view name(v);
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    name.remove_prefix(dot + 1);
    return std::string(name.substr(0, name.find('@')));
  }
  return {};
}

PosixTerminal::PosixTerminal(const Clock& clock, const PosixTerminalOptions& options)
    : clock_(clock),
      inFd_(options.inFd),
      outFd_(options.outFd),
      codeSet_(options.codeSet.empty() ? localeCodeSet() : options.codeSet),
      colors_(options.colors ? options.colors : environmentColors()),
      decoder_(codeSet_),
      writer_(codeSet_,
              isLinuxConsole() ? OutputWriter::CursorShapes::LinuxConsole : OutputWriter::CursorShapes::Decscusr,
              colors_ < 8) {
  termios saved{};
  if (tcgetattr(inFd_, &saved) != 0) throw std::runtime_error("the input is not a terminal");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  term_restore::Setup setup;
  setup.inFd = inFd_;
  setup.outFd = outFd_;
  setup.wakeFd = wakeWrite_;
  setup.saved = saved;
  setup.raw = rawModes(saved);
  setup.enter = kEnter;
  setup.leave = isLinuxConsole() ? kLeaveLinux : kLeaveDecscusr;
  if (!term_restore::enter(setup)) {
    close(wakeRead_);
    close(wakeWrite_);
    throw std::logic_error("another PosixTerminal owns the terminal");
  }
  applySize(true);
  writeOut(kKeyboardQuery);
}

PosixTerminal::~PosixTerminal() {
  term_restore::leave();
  close(wakeRead_);
  close(wakeWrite_);
  if (either_ >= 0) close(either_);
}

void PosixTerminal::watchStop(Signals& signals) {
  signals_ = &signals;
  if (either_ < 0) either_ = epoll_create1(EPOLL_CLOEXEC);
  if (either_ < 0) return;  // the driver's waits then see a stop at their next look
  epoll_event in{};
  in.events = EPOLLIN;
  in.data.fd = inFd_;
  epoll_ctl(either_, EPOLL_CTL_ADD, inFd_, &in);
  stopFdShown_ = -1;
  stopSignal();
}

int PosixTerminal::stopSignal() {
  int sig = signals_ ? signals_->stopSignal() : 0;
  // Once a stop is read the signal descriptor goes quiet and another one stays readable.
  if (signals_ && either_ >= 0 && signals_->pollFd() != stopFdShown_) {
    stopFdShown_ = signals_->pollFd();
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = stopFdShown_;
    epoll_ctl(either_, EPOLL_CTL_ADD, stopFdShown_, &e);
  }
  if (sig == 0 && hungUp_) sig = SIGHUP;
  return sig;
}

void PosixTerminal::writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(outFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{outFd_, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;  // the terminal is gone
    }
  }
}

void PosixTerminal::applySize(bool redraw) {
  winsize ws{};
  int cols = kScreenWidth, rows = kScreenHeight;
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  if (!redraw && cols == columns_ && rows == rows_) return;
  columns_ = cols;
  rows_ = rows;
  tooSmall_ = cols < kScreenWidth || rows < kScreenHeight;
  if (tooSmall_) queue_.clear();  // typed for a screen that is no longer seen
  std::string out(kClear);
  writer_.reset();
  if (tooSmall_) {
    out += "\x1b[?25l";
    out += smallNotice(cols, rows);
  } else {
    int ox = (cols - kScreenWidth) / 2, oy = (rows - kScreenHeight) / 2;
    writer_.setGeometry(ox, oy, cols);
    decoder_.setOrigin(ox, oy);
    if (haveFrame_) out += writer_.update(nullptr, last_);
  }
  writeOut(out);
}

void PosixTerminal::handleWakeups() {
  char buf[64];
  bool resized = false, redraw = false;
  for (;;) {
    ssize_t n = ::read(wakeRead_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'w') resized = true;
      if (buf[i] == 'r') redraw = true;
    }
  }
  if (resized || redraw) applySize(redraw);
}

void PosixTerminal::deliver(std::vector<InputEvent>& events) {
  // While the notice hides the screen, keys and clicks would act on views no one sees.
  if (!tooSmall_) queue_.insert(queue_.end(), events.begin(), events.end());
  events.clear();
}

void PosixTerminal::readInput() {
  char buf[4096];
  ssize_t n = ::read(inFd_, buf, sizeof buf);
  if (n > 0) {
    std::vector<InputEvent> events;
    decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), clock_.monotonicUs(), events);
    deliver(events);
    if (!keysDisambiguated_ && decoder_.keyboardProtocol() == InputDecoder::KeyboardProtocol::Offered)
      keysDisambiguated_ = term_restore::addMode(kKeyboardPush, kKeyboardPop);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // End of input: the terminal hung up. That ends the program even where SIGHUP is
    // ignored (nohup), so that it does not live on invisible holding its serial port.
    hungUp_ = true;
  }
}

PosixTerminal::Poll PosixTerminal::pollOnce(int timeoutMs, bool stopWakes) {
  // A hung-up input would be readable for ever.
  pollfd fds[3] = {{wakeRead_, POLLIN, 0},
                   {hungUp_ ? -1 : inFd_, POLLIN, 0},
                   {stopWakes && signals_ ? signals_->pollFd() : -1, POLLIN, 0}};
  int r = poll(fds, 3, timeoutMs);
  if (r == 0) return Poll::Timeout;
  if (r < 0) return Poll::Activity;  // interrupted by a signal: the caller looks again
  if (fds[0].revents) handleWakeups();
  if (fds[1].revents) readInput();
  return Poll::Activity;
}

void PosixTerminal::takeReadable() {
  // Bounded, so that a flood of input cannot keep the caller here.
  for (int i = 0; i < 16 && pollOnce(0) == Poll::Activity; ++i) {
  }
}

void PosixTerminal::settlePending() {
  while (decoder_.pending()) {
    int64_t now = clock_.monotonicUs();
    if (now >= decoder_.pendingDeadlineUs() || pollOnce(msUntil(decoder_.pendingDeadlineUs(), now)) == Poll::Timeout) {
      std::vector<InputEvent> events;
      decoder_.flush(events);
      deliver(events);
    }
  }
}

void PosixTerminal::show(const Screen& screen) {
  handleWakeups();
  bool first = !haveFrame_;
  const Screen previous = last_;
  last_ = screen;
  haveFrame_ = true;
  if (tooSmall_) return;
  std::string bytes = writer_.update(first ? nullptr : &previous, screen);
  writeOut(bytes);
}

bool PosixTerminal::waitEvent(InputEvent& ev, int64_t deadlineUs) {
  for (;;) {
    // A stop wins over what was typed before it.
    if (const int sig = stopSignal(); sig != 0) throw StopRequested(sig);
    if (!queue_.empty()) {
      ev = queue_.front();
      queue_.pop_front();
      return true;
    }
    int64_t now = clock_.monotonicUs();
    bool escapeFirst = false;
    int64_t until = deadlineUs;
    if (decoder_.pending()) {
      int64_t escDeadline = decoder_.pendingDeadlineUs();
      if (escDeadline <= now) {
        settlePending();
        continue;
      }
      if (deadlineUs < 0 || escDeadline <= deadlineUs) {
        until = escDeadline;
        escapeFirst = true;
      }
    }
    if (deadlineUs >= 0 && now >= deadlineUs) return false;
    if (pollOnce(until < 0 ? -1 : msUntil(until, now), true) == Poll::Timeout) {
      // The nearer deadline has passed, whatever the clock's resolution says.
      if (!escapeFirst) return false;
      std::vector<InputEvent> events;
      decoder_.flush(events);
      deliver(events);
    }
  }
}

bool PosixTerminal::keyWaiting() {
  if (stopSignal() != 0) return true;
  takeReadable();
  if (hungUp_) return true;
  for (const InputEvent& e : queue_)
    if (e.kind == InputEvent::Kind::Key) return true;
  return decoder_.escapePending();
}

bool PosixTerminal::discardKey() {
  takeReadable();
  auto dropThroughFirstKey = [this] {
    for (size_t i = 0; i < queue_.size(); ++i)
      if (queue_[i].kind == InputEvent::Kind::Key) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
      }
    return false;
  };
  if (dropThroughFirstKey()) return true;
  // A lone ESC may still turn out to start a sequence: decide it before taking it.
  settlePending();
  return dropThroughFirstKey();
}

}  // namespace platform
