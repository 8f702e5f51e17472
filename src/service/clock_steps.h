// Steps of the PC's real-time clock as the workers of one service see them. The
// difference real minus monotonic time jumps when NTP, an RTC correction or an
// administrator sets the clock; each worker looks at it whenever it wakes, and the first
// to see a step logs it (once for the whole service) and wakes every other worker so
// that all of them re-plan at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "service/log.h"

namespace service {

// A change of real minus monotonic time beyond this is a step, not the clock's slewing.
inline constexpr int64_t kClockStepUs = 1'000'000;

class ClockSteps {
 public:
  explicit ClockSteps(Logger& log) : log_(log) {}
  // A worker found real minus monotonic time at realMinusMonotonicUs. A step not seen
  // before is logged and every other listener is woken.
  void noticed(int64_t realMinusMonotonicUs, int listener);
  // `wake` is called (on the noticing worker's thread) at each step; the id serves
  // noticed and unlisten. After unlisten returns, wake is not called any more.
  int listen(std::function<void()> wake);
  void unlisten(int id);

 private:
  Logger& log_;
  std::mutex mutex_;
  std::optional<int64_t> seen_;
  int nextId_ = 0;
  std::map<int, std::function<void()>> listeners_;
};

}  // namespace service
