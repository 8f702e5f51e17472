/*
 * Turns stop signals into a number to ask for and a descriptor to poll. The constructor opens a
 * pipe before it installs onStop, whose byte makes pollFd() readable; nothing here reads that
 * byte, so the descriptor stays readable. The destructor puts the previous actions back.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gCaught = 0;
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[3];
struct sigaction gPreviousPipe;

void onStop(int sig) {
  int saved = errno;
  // The first signal wins: SIGTERM after SIGINT leaves SIGINT here.
  if (gCaught == 0) gCaught = sig;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &c, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  gCaught = 0;
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking call returns at once with EINTR.
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &sa, &gPrevious[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &gPreviousPipe);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &gPrevious[i], nullptr);
  sigaction(SIGPIPE, &gPreviousPipe, nullptr);
  // Closed only once onStop is uninstalled, or it could write into a reused descriptor number.
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::pollFd() const { return gPipe[0]; }

int StopSignals::caught() const { return gCaught; }

}  // namespace platform
