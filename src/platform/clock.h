// Local date and time, and a monotonic clock: the program's only view of time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

// The two clocks a timed task runs by: the monotonic one for intervals, waits and
// bounds, the real-time one only to place moments on the calendar (which steps when NTP,
// an RTC correction or an administrator sets it). Waits go through it too, so that a
// test can run hours of simulated time at once.
class ClockPair : public Clock {
 public:
  // Microseconds since the epoch on the real-time clock.
  virtual int64_t realUs() const = 0;
  LocalTime localTime() const override;
  // Waits until the monotonic time untilUs, or until `wake` is notified (or spuriously:
  // the caller checks again). `hold` holds wake's mutex on entry and on return.
  virtual void waitUntil(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, int64_t untilUs) = 0;
  // Lets the monotonic time untilUs come.
  virtual void sleepUntil(int64_t untilUs) = 0;
};

class SystemClockPair final : public ClockPair {
 public:
  int64_t monotonicUs() const override;
  int64_t realUs() const override;
  void waitUntil(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, int64_t untilUs) override;
  void sleepUntil(int64_t untilUs) override;
};

// The one pair for the whole process.
ClockPair& systemClockPair();

// Simulated time for tests of one thread that waits: every wait ends at once, the time
// moved on to its end, or to the next event due before it (which runs first, on the
// waiting thread, with the wait's lock released). The real-time clock can be stepped.
class SimulatedClockPair final : public ClockPair {
 public:
  explicit SimulatedClockPair(int64_t realStartUs) : realMinusMonotonic_(realStartUs - kStartUs) {}
  int64_t monotonicUs() const override { return monotonic_; }
  int64_t realUs() const override { return monotonic_ + realMinusMonotonic_; }
  void waitUntil(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, int64_t untilUs) override;
  void sleepUntil(int64_t untilUs) override;
  // The real-time clock jumps by us (either way); the monotonic one runs on.
  void stepReal(int64_t us) { realMinusMonotonic_ += us; }
  // Runs `event` once the monotonic time reaches atUs (events at one moment in order).
  void at(int64_t atUs, std::function<void()> event);
  // The real-time clock as it would read without any step: true time.
  int64_t trueRealUs(int64_t monotonicUs) const { return monotonicUs + trueOffset_; }

  static constexpr int64_t kStartUs = 1'000'000;

 private:
  // Moves the time on to untilUs or to the first event due before; true when it ran one.
  bool advance(int64_t untilUs);

  std::atomic<int64_t> monotonic_{kStartUs};
  std::atomic<int64_t> realMinusMonotonic_;
  const int64_t trueOffset_ = realMinusMonotonic_;
  std::mutex eventsLock_;
  std::multimap<int64_t, std::function<void()>> events_;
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
