/*
 * Turns three signals into results a main loop can wait for. The handler notes the signal in
 * file-wide variables and writes a byte to a non-blocking pipe; wait checks the variables, then
 * sleeps in ppoll on the pipe, so a signal landing between the two still wakes it.
 */
#include "platform/service_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/monotonic.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gReloads = 0;
sig_atomic_t gTold = 0;  // the reloads wait has told
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[3];
struct sigaction gPreviousPipe;

// Interrupts arbitrary code, so it calls nothing but write, which is allowed in a handler, and
// puts errno back.
void onSignal(int sig) {
  int saved = errno;
  if (sig == SIGHUP)
    gReloads = gReloads + 1;
  else if (gStop == 0)
    gStop = sig;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &c, 1);
  errno = saved;
}

void drain() {
  char buf[64];
  while (::read(gPipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

ServiceSignals::ServiceSignals() {
  gStop = 0;
  gReloads = 0;
  gTold = 0;
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &gPrevious[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &gPreviousPipe);
}

ServiceSignals::~ServiceSignals() {
  // The old handlers return before the pipe closes, so a late signal cannot write to a reused
  // descriptor.
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  sigaction(SIGPIPE, &gPreviousPipe, nullptr);
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

ServiceSignal ServiceSignals::wait(int64_t timeoutUs) {
  const int64_t deadline = monotonicNowUs() + timeoutUs;
  for (;;) {
    if (gStop != 0) return ServiceSignal::Stop;
    // Three SIGHUPs since the last call leave gReloads at 3 and gTold at 0, and give one Reload.
    if (gReloads != gTold) {
      gTold = gReloads;
      return ServiceSignal::Reload;
    }
    int64_t left = timeoutUs < 0 ? -1 : deadline - monotonicNowUs();
    if (timeoutUs >= 0 && left <= 0) return ServiceSignal::None;
    pollfd p{gPipe[0], POLLIN, 0};
    timespec ts = toTimespec(left < 0 ? 0 : left);
    int r = ppoll(&p, 1, left < 0 ? nullptr : &ts, nullptr);
    if (r > 0) drain();
  }
}

int ServiceSignals::stopSignal() const { return gStop; }

}  // namespace platform
