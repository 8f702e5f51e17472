/*
 * Compares each reported clock difference with the last one any worker reported, and passes a jump
 * on to the other listeners. One mutex covers the stored difference, the ids and the callbacks.
 */
#include "service/clock_steps.h"

#include <cstdlib>
#include <string>

namespace service {

void ClockSteps::noticed(int64_t realMinusMonotonicUs, int listener) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::optional<int64_t> before = seen_;
  // Stored for small changes too, so slewing moves the baseline along and does not add up to a
  // step.
  seen_ = realMinusMonotonicUs;
  if (!before || std::llabs(realMinusMonotonicUs - *before) <= kClockStepUs) return;
  const int64_t step = realMinusMonotonicUs - *before;
  // Rounded to the nearest tenth: a step of -1,260,000 us gives 13 tenths, shown as 1.3 s.
  const int64_t tenths = (std::llabs(step) + 50'000) / 100'000;
  const std::string seconds = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  log_.log(
      LogLevel::Warning, "",
      "a gép órája " + seconds + (step > 0 ? " előre" : " vissza") + " ugrott: minden eszköz ütemezése újratervezve");
  // The callbacks run with mutex_ held, so a wake must not call back into this object.
  for (auto& [id, wake] : listeners_)
    if (id != listener) wake();
}

int ClockSteps::listen(std::function<void()> wake) {
  std::lock_guard<std::mutex> hold(mutex_);
  listeners_.emplace(nextId_, std::move(wake));
  return nextId_++;
}

void ClockSteps::unlisten(int id) {
  std::lock_guard<std::mutex> hold(mutex_);
  listeners_.erase(id);
}

}  // namespace service
