/*
 * Implements a real pair of clocks and a simulated one whose waits end at once. In the simulated
 * pair `advance` does the work: it moves time to the target or runs one due event, once for
 * `waitUntil` and repeatedly for `sleepUntil`.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace platform {

LocalTime ClockPair::localTime() const {
  const int64_t us = realUs();
  // Rounds down before 1970 too: -1 us gives second -1 and 999,999,000 ns, never a negative
  // fraction.
  const int64_t seconds = us >= 0 ? us / 1'000'000 : (us - 999'999) / 1'000'000;
  return localTimeOf(seconds, (us - seconds * 1'000'000) * 1000);
}

int64_t SystemClockPair::monotonicUs() const {
  // The clock std::chrono::steady_clock waits by.
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SystemClockPair::realUs() const { return realTimeUs(); }

void SystemClockPair::waitUntil(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, int64_t untilUs) {
  // The time point counts from the same epoch as `monotonicUs`, so the two must stay on one clock.
  wake.wait_until(hold, std::chrono::steady_clock::time_point(std::chrono::microseconds(untilUs)));
}

void SystemClockPair::sleepUntil(int64_t untilUs) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(untilUs)));
}

ClockPair& systemClockPair() {
  static SystemClockPair pair;
  return pair;
}

void SimulatedClockPair::at(int64_t atUs, std::function<void()> event) {
  std::lock_guard<std::mutex> hold(eventsLock_);
  events_.emplace(atUs, std::move(event));
}

bool SimulatedClockPair::advance(int64_t untilUs) {
  std::function<void()> event;
  {
    std::lock_guard<std::mutex> hold(eventsLock_);
    auto first = events_.begin();
    // An event due exactly at untilUs still runs.
    if (first == events_.end() || first->first > untilUs) {
      monotonic_ = std::max<int64_t>(monotonic_, untilUs);
      return false;
    }
    // An event already overdue runs at the present time; the clock does not go back.
    monotonic_ = std::max<int64_t>(monotonic_, first->first);
    event = std::move(first->second);
    // Taken out before it runs and called without the lock, so an event may add others with `at`.
    events_.erase(first);
  }
  event();
  return true;
}

void SimulatedClockPair::waitUntil(std::unique_lock<std::mutex>& hold, std::condition_variable&, int64_t untilUs) {
  // An event may notify the waiter (a command queued, a stop): it returns after one.
  hold.unlock();
  // With an event at 1,500,000 and untilUs 2,000,000, this returns at 1,500,000 and the caller
  // waits again.
  advance(untilUs);
  hold.lock();
}

void SimulatedClockPair::sleepUntil(int64_t untilUs) {
  // Events that are added meanwhile and fall due by untilUs run too.
  while (advance(untilUs)) {
  }
}

}  // namespace platform
