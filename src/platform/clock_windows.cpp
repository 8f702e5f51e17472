// Local time and summer time as Windows keeps them (the zone set in its settings).
#include <windows.h>

#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace platform {
namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochTicks = 116'444'736'000'000'000;

FILETIME fileTimeOf(int64_t epochUs) {
  const auto ticks = static_cast<uint64_t>(epochUs * 10 + kEpochTicks);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

int64_t ticksOf(const SYSTEMTIME& st) {
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// The local time of a moment with the zone's offset then, in minutes east of UTC.
bool localOf(int64_t epochUs, SYSTEMTIME& local, int& offsetMinutes) {
  const FILETIME ft = fileTimeOf(epochUs);
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&ft, &utc)) return false;
  // The zone's rules for that year (summer time as it was then, not as it is now).
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  TIME_ZONE_INFORMATION zone{};
  const bool ofYear = GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
                      GetTimeZoneInformationForYear(utc.wYear, &dynamic, &zone);
  if (!SystemTimeToTzSpecificLocalTime(ofYear ? &zone : nullptr, &utc, &local)) return false;
  offsetMinutes = static_cast<int>((ticksOf(local) - ticksOf(utc)) / 600'000'000);
  return true;
}

}  // namespace

bool timeZoneKnown(const std::string&) { return false; }

// Windows has no time zone database by these names: only the system's own zone.
bool useTimeZone(const std::string& name) { return name.empty(); }

int64_t realTimeUs() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  const auto ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kEpochTicks) / 10;
}

std::string isoLocalTime(int64_t epochUs) {
  SYSTEMTIME lt{};
  int offset = 0;
  if (!localOf(epochUs, lt, offset)) return {};
  const int away = offset < 0 ? -offset : offset;
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", lt.wYear, lt.wMonth, lt.wDay, lt.wHour,
                lt.wMinute, lt.wSecond, offset < 0 ? '-' : '+', away / 60 % 100, away % 60);
  return b;
}

LocalTime localTimeOf(int64_t seconds, int64_t nanoseconds) {
  LocalTime out;
  SYSTEMTIME lt{};
  int offset = 0;
  if (!localOf(seconds * 1'000'000, lt, offset)) return out;
  out.year = lt.wYear;
  out.month = lt.wMonth;
  out.day = lt.wDay;
  out.weekday = lt.wDayOfWeek;
  out.hour = lt.wHour;
  out.minute = lt.wMinute;
  out.second = lt.wSecond;
  out.hundredths = static_cast<int>(nanoseconds / 10'000'000);
  return out;
}

LocalTime SystemClock::localTime() const {
  const int64_t us = realTimeUs();
  return localTimeOf(us / 1'000'000, us % 1'000'000 * 1000);
}

int64_t SystemClock::monotonicUs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace platform
