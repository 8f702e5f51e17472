/*
 * Blocks the signals and reads them from a signalfd, so they arrive as data and not as
 * interruptions. take moves what is pending into stop_ and reloads_, and wait, stopSignal and the
 * destructor all go through it. A second descriptor, an eventfd, keeps the stop visible to pollers
 * after the signalfd has been emptied.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/monotonic.h"
#include "platform/signals.h"

namespace platform {

struct Signals::System {
  sigset_t mine{};
  sigset_t before{};
  struct sigaction pipeBefore {};
  int signalFd = -1;
  int stopped = -1;  // an eventfd made readable once a stop came
};

Signals::Signals(HangUp hangUp) : hangUp_(hangUp), system_(std::make_unique<System>()) {
  System& s = *system_;
  sigemptyset(&s.mine);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&s.mine, sig);
  // Blocking comes first: an unblocked signal would take its usual action and not wait for the
  // signalfd.
  pthread_sigmask(SIG_BLOCK, &s.mine, &s.before);
  s.signalFd = signalfd(-1, &s.mine, SFD_NONBLOCK | SFD_CLOEXEC);
  s.stopped = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &s.pipeBefore);
}

Signals::~Signals() {
  System& s = *system_;
  take();  // drops what is pending, so that unblocking does not deliver it
  if (s.signalFd >= 0) ::close(s.signalFd);
  if (s.stopped >= 0) ::close(s.stopped);
  sigaction(SIGPIPE, &s.pipeBefore, nullptr);
  pthread_sigmask(SIG_SETMASK, &s.before, nullptr);
}

void Signals::take() {
  System& s = *system_;
  signalfd_siginfo info{};
  while (::read(s.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int sig = static_cast<int>(info.ssi_signo);
    if (sig == SIGHUP && hangUp_ == HangUp::Reloads) {
      ++reloads_;
    } else if (stop_ == 0) {
      stop_ = sig;
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(s.stopped, &one, sizeof one);
    }
  }
}

int Signals::stopSignal() {
  if (stop_ == 0) take();
  return stop_;
}

// The eventfd is written once and not read here, so it stays readable. A descriptor fetched before
// the stop is the signalfd, so pollers should ask again.
int Signals::pollFd() const { return stop_ != 0 ? system_->stopped : system_->signalFd; }

SignalEvent Signals::wait(int64_t timeoutUs) {
  const int64_t deadline = monotonicNowUs() + timeoutUs;
  for (;;) {
    take();
    if (stop_ != 0) return SignalEvent::Stop;
    if (reloads_ > 0) {
      // Reloads that piled up are told as one.
      reloads_ = 0;
      return SignalEvent::Reload;
    }
    const int64_t left = timeoutUs < 0 ? -1 : deadline - monotonicNowUs();
    if (timeoutUs >= 0 && left <= 0) return SignalEvent::None;
    pollfd p{system_->signalFd, POLLIN, 0};
    const timespec ts = toTimespec(left < 0 ? 0 : left);
    ppoll(&p, 1, left < 0 ? nullptr : &ts, nullptr);
  }
}

void endBySignal(int signal) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  // Unblocked after the default action is back, so a signal already pending also ends the program.
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached
}

}  // namespace platform
