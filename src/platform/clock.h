// Local date and time, and a monotonic clock: the program's only view of time.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct LocalTime {
  int year = 2000;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 6;  // 0 = Sunday .. 6 = Saturday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// The local time of a moment given as seconds (and nanoseconds) since the epoch.
LocalTime localTimeOf(int64_t seconds, int64_t nanoseconds = 0);

// Microseconds since the epoch on the system's real-time clock.
int64_t realTimeUs();
// A moment as local time in ISO 8601 with the zone's offset then:
// "2026-03-29T03:00:05+02:00".
std::string isoLocalTime(int64_t epochUs);

// The zone localTimeOf converts to, for the whole process: a name of the time zone
// database ("Europe/Budapest"), or "" for the one the process was started with (TZ
// when it was set, else the system's own). Safe while other threads
// convert. False (nothing changed) for a name the database does not hold.
bool useTimeZone(const std::string& name);
// The database holds the zone (a file under /usr/share/zoneinfo, or TZDIR).
bool timeZoneKnown(const std::string& name);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime localTime() const = 0;
  // Microseconds on a clock that never goes backwards.
  virtual int64_t monotonicUs() const = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime localTime() const override;
  int64_t monotonicUs() const override;
};

// A clock for tests: set to any local time; advancing moves both clocks together.
class FakeClock final : public Clock {
 public:
  FakeClock();
  void set(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
  void advanceUs(int64_t us);
  void advanceMs(int64_t ms) { advanceUs(ms * 1000); }
  LocalTime localTime() const override;
  int64_t monotonicUs() const override { return mono_; }

 private:
  int64_t localUs_;  // microseconds since 1970-01-01 00:00 local time
  int64_t mono_ = 1'000'000;
};

}  // namespace platform
