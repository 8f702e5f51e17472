#include "platform/term_restore.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::term_restore {
namespace {

constexpr size_t kMaxBytes = 256;

// Signals after which the program ends without running more of its code: restore,
// then let the old action happen.
constexpr int kEndSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals that keep the program alive but concern the terminal.
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};

struct Storage {
  int inFd = -1;
  int outFd = -1;
  int wakeFd = -1;
  termios saved{};
  termios raw{};
  char enter[kMaxBytes] = {};
  size_t enterLen = 0;
  char leave[kMaxBytes] = {};
  size_t leaveLen = 0;
};

Storage g;
// A log's closing line for a signal's end: fd, text, and the signal's name after it.
struct LastWords {
  int fd = -1;
  char text[kMaxBytes] = {};
  size_t len = 0;
};
LastWords gLast;
volatile sig_atomic_t gInstalled = 0;
volatile sig_atomic_t gEntered = 0;  // the terminal is in our modes
struct sigaction gPrevious[NSIG];
bool gHooked[NSIG];

void writeTo(int fd, const char* p, size_t n);

// The terminal is gone or will not take more: nothing better to do then.
void writeAll(const char* p, size_t n) { writeTo(g.outFd, p, n); }

void restoreModes() {
  if (!gEntered) return;
  gEntered = 0;
  writeAll(g.leave, g.leaveLen);
  tcsetattr(g.inFd, TCSADRAIN, &g.saved);
}

void setModes() {
  tcsetattr(g.inFd, TCSADRAIN, &g.raw);
  writeAll(g.enter, g.enterLen);
  gEntered = 1;
}

void wake(char why) {
  if (g.wakeFd >= 0) {
    ssize_t ignored = ::write(g.wakeFd, &why, 1);  // a full pipe already says it
    (void)ignored;
  }
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGQUIT: return "SIGQUIT";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void writeTo(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void sayLastWords(int sig) {
  if (gLast.fd < 0) return;
  char line[kMaxBytes + 16];
  std::memcpy(line, gLast.text, gLast.len);
  size_t n = gLast.len;
  for (const char* name = signalName(sig); *name != 0; ++name) line[n++] = *name;
  line[n++] = '\n';
  writeTo(gLast.fd, line, n);  // one write, so that it never mixes with another run's line
  gLast.fd = -1;
}

void onEndSignal(int sig) {
  int savedErrno = errno;
  sayLastWords(sig);
  restoreModes();
  // The signal is blocked while this runs: raised again, it reaches the previous
  // action as soon as the handler returns.
  sigaction(sig, &gPrevious[sig], nullptr);
  raise(sig);
  errno = savedErrno;
}

void onOtherSignal(int sig) {
  int savedErrno = errno;
  if (sig == SIGWINCH) {
    wake('w');
  } else if (sig == SIGTSTP) {
    // Stopped from outside (Ctrl+Z is a key here): leave the terminal usable meanwhile.
    restoreModes();
    raise(SIGSTOP);
  } else if (sig == SIGCONT && gInstalled) {
    setModes();
    wake('r');
  }
  errno = savedErrno;
}

void hook(int sig, void (*handler)(int), bool keepIgnored) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  if (keepIgnored && old.sa_handler == SIG_IGN) return;  // e.g. SIGHUP under nohup
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  gPrevious[sig] = old;
  gHooked[sig] = true;
  sigaction(sig, &sa, nullptr);
}

void atExit() { leave(); }

}  // namespace

bool enter(const Setup& setup) {
  if (gInstalled || setup.enter.size() > kMaxBytes || setup.leave.size() > kMaxBytes) return false;
  g.inFd = setup.inFd;
  g.outFd = setup.outFd;
  g.wakeFd = setup.wakeFd;
  g.saved = setup.saved;
  g.raw = setup.raw;
  std::memcpy(g.enter, setup.enter.data(), setup.enter.size());
  g.enterLen = setup.enter.size();
  std::memcpy(g.leave, setup.leave.data(), setup.leave.size());
  g.leaveLen = setup.leave.size();

  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(atExit);
    atExitRegistered = true;
  }
  for (int sig : kEndSignals) hook(sig, onEndSignal, true);
  for (int sig : kOtherSignals) hook(sig, onOtherSignal, sig != SIGWINCH && sig != SIGCONT);
  gInstalled = 1;
  setModes();
  return true;
}

bool addMode(std::string_view on, std::string_view off) {
  if (!gInstalled || g.enterLen + on.size() > kMaxBytes || g.leaveLen + off.size() > kMaxBytes) return false;
  // The handlers read the storage: keep them out while it changes.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::memcpy(g.enter + g.enterLen, on.data(), on.size());
  g.enterLen += on.size();
  std::memmove(g.leave + off.size(), g.leave, g.leaveLen);
  std::memcpy(g.leave, off.data(), off.size());
  g.leaveLen += off.size();
  if (gEntered) writeAll(on.data(), on.size());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return true;
}

bool setLastWords(int fd, std::string_view text) {
  if (text.size() > kMaxBytes) return false;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  gLast.fd = fd;
  if (!text.empty()) std::memcpy(gLast.text, text.data(), text.size());  // an empty view may hold no pointer
  gLast.len = text.size();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return true;
}

void leave() {
  if (!gInstalled) return;
  restoreModes();
  for (int sig = 1; sig < NSIG; ++sig)
    if (gHooked[sig]) {
      sigaction(sig, &gPrevious[sig], nullptr);
      gHooked[sig] = false;
    }
  gInstalled = 0;
  g.wakeFd = -1;
}

}  // namespace platform::term_restore
