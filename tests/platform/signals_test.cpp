// The stop and reload signals, read in the waiting thread whichever thread they were
// sent to.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <thread>

namespace {

using platform::SignalEvent;
using platform::Signals;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

bool blockedHere(int sig) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

TEST(Signals, ThreadsStartedAfterInheritTheBlockAndTheWaiterReadsThem) {
  Signals signals(Signals::HangUp::Reloads);
  bool blockedInThread = false;
  // Sent from the other thread, the one where a handler would most likely have run.
  std::thread([&] {
    blockedInThread = blockedHere(SIGTERM) && blockedHere(SIGHUP) && blockedHere(SIGINT);
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGHUP);
  }).join();
  EXPECT_TRUE(blockedInThread);
  EXPECT_EQ(signals.wait(0), SignalEvent::Reload);
  EXPECT_EQ(signals.wait(0), SignalEvent::None) << "reloads that came together are told once";
  EXPECT_EQ(signals.stopSignal(), 0);
  EXPECT_FALSE(signals.keyWaiting());

  std::thread([] { kill(getpid(), SIGTERM); }).join();
  EXPECT_EQ(signals.wait(-1), SignalEvent::Stop);
  kill(getpid(), SIGINT);
  kill(getpid(), SIGHUP);
  EXPECT_EQ(signals.stopSignal(), SIGTERM) << "the first stop is kept";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(signals.wait(0), SignalEvent::Stop);
    EXPECT_TRUE(signals.keyWaiting());
    EXPECT_TRUE(readable(signals.pollFd())) << "a stop keeps the driver's wait awake";
  }
}

TEST(Signals, ForACommandHangUpStopsAndTheBlockEndsWithIt) {
  ASSERT_FALSE(blockedHere(SIGHUP));
  {
    Signals signals(Signals::HangUp::Stops);
    EXPECT_TRUE(blockedHere(SIGHUP));
    EXPECT_FALSE(readable(signals.pollFd()));
    raise(SIGHUP);
    EXPECT_TRUE(readable(signals.pollFd()));
    EXPECT_TRUE(signals.keyWaiting());
    EXPECT_EQ(signals.stopSignal(), SIGHUP);
    raise(SIGTERM);  // pending at the end: dropped, not delivered
  }
  EXPECT_FALSE(blockedHere(SIGHUP));
  EXPECT_FALSE(blockedHere(SIGTERM));
}

}  // namespace
