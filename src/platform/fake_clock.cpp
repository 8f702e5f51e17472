/*
 * Simulates local time as one count of microseconds since 1970, with no time zone applied. set()
 * builds the count from a calendar date, and localTime() splits it up again through
 * fromLocalMicros().
 */
#include <chrono>

#include "platform/clock.h"

namespace platform {
namespace {

LocalTime fromLocalMicros(int64_t us) {
  using namespace std::chrono;
  // Rounds down for negative counts too, where plain division would round towards zero: -1 us
  // gives second -1 and remainder 999,999, so the fields stay in range before 1970.
  int64_t secs = us >= 0 ? us / 1'000'000 : (us - 999'999) / 1'000'000;
  int64_t rem = us - secs * 1'000'000;
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t sod = secs - days * 86400;
  sys_days sd{std::chrono::days{days}};
  year_month_day ymd{sd};
  weekday wd{sd};
  LocalTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.weekday = static_cast<int>(wd.c_encoding());
  t.hour = static_cast<int>(sod / 3600);
  t.minute = static_cast<int>(sod / 60 % 60);
  t.second = static_cast<int>(sod % 60);
  t.hundredths = static_cast<int>(rem / 10'000);
  return t;
}

}  // namespace

FakeClock::FakeClock() { set(2024, 9, 19, 10, 5, 7); }

void FakeClock::set(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  using namespace std::chrono;
  sys_days sd{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
              std::chrono::day{static_cast<unsigned>(day)}};
  int64_t secs = static_cast<int64_t>(sd.time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60 + second;
  localUs_ = secs * 1'000'000 + static_cast<int64_t>(hundredths) * 10'000;
}

void FakeClock::advanceUs(int64_t us) {
  localUs_ += us;
  // Passing time moves both counts, while set() changes local time alone, like a user resetting
  // the clock.
  mono_ += us;
}

LocalTime FakeClock::localTime() const { return fromLocalMicros(localUs_); }

}  // namespace platform
