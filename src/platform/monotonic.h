// The monotonic clock in microseconds, for the bounded waits of the serial lines.
#pragma once

#include <errno.h>
#include <time.h>

#include <cstdint>

namespace platform {

inline int64_t monotonicNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

inline timespec toTimespec(int64_t us) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(us / 1'000'000);
  ts.tv_nsec = static_cast<long>(us % 1'000'000) * 1000;
  return ts;
}

// Lets timeoutUs pass, signals or not.
inline void sleepUs(int64_t timeoutUs) {
  if (timeoutUs <= 0) return;
  timespec until = toTimespec(monotonicNowUs() + timeoutUs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace platform
