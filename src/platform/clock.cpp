#include "platform/clock.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// The zone lives in the environment (TZ); changing it while another thread converts
// would race, so both go through this lock.
std::mutex& zoneLock() {
  static std::mutex m;
  return m;
}

}  // namespace

bool timeZoneKnown(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  const char* dir = std::getenv("TZDIR");
  std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The folder holds tables beside the zones (zone.tab, iso3166.tab, leap-seconds.list);
  // the C library takes those silently as UTC. A zone's file starts with its magic.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[4] = {};
  const bool zone = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "TZif", 4) == 0;
  std::fclose(f);
  return zone;
}

bool useTimeZone(const std::string& name) {
  if (!name.empty() && !timeZoneKnown(name)) return false;
  std::lock_guard<std::mutex> hold(zoneLock());
  // The zone the process was started with, taken before the first change.
  static const std::optional<std::string> inherited =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
  if (!name.empty())
    setenv("TZ", name.c_str(), 1);
  else if (inherited)
    setenv("TZ", inherited->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  return true;
}

int64_t realTimeUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::string isoLocalTime(int64_t epochUs) {
  const time_t t = static_cast<time_t>(epochUs >= 0 ? epochUs / 1'000'000 : (epochUs - 999'999) / 1'000'000);
  tm lt{};
  {
    std::lock_guard<std::mutex> hold(zoneLock());
    if (!localtime_r(&t, &lt)) return {};
  }
  const int offset = static_cast<int>(lt.tm_gmtoff);
  const int away = offset < 0 ? -offset : offset;
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, offset < 0 ? '-' : '+', away / 3600 % 100, away / 60 % 60);
  return b;
}

LocalTime localTimeOf(int64_t seconds, int64_t nanoseconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm lt{};
  LocalTime out;
  std::unique_lock<std::mutex> hold(zoneLock());
  if (!localtime_r(&t, &lt)) return out;
  hold.unlock();
  out.year = lt.tm_year + 1900;
  out.month = lt.tm_mon + 1;
  out.day = lt.tm_mday;
  out.weekday = lt.tm_wday;
  out.hour = lt.tm_hour;
  out.minute = lt.tm_min;
  out.second = lt.tm_sec;
  out.hundredths = static_cast<int>(nanoseconds / 10'000'000);
  return out;
}

LocalTime SystemClock::localTime() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return localTimeOf(ts.tv_sec, ts.tv_nsec);
}

int64_t SystemClock::monotonicUs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace platform
