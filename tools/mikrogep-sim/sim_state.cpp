#include "sim_state.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

uint8_t toBcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

int fromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return -1;
  return (b >> 4) * 10 + (b & 0x0F);
}

int SimState::minuteOfDay(int64_t nowUs) const {
  if (!clockValid) return -1;
  int64_t realUs = frozen || nowUs < clockSetAtUs ? 0 : nowUs - clockSetAtUs;
  // Long double: a year of microseconds times a rate stays exact to far below a second.
  auto deviceUs = static_cast<int64_t>(static_cast<long double>(realUs) * (1'000'000 + driftPpm) / 1'000'000);
  return static_cast<int>((clockMinutes + deviceUs / kUsPerMinute % kMinutesPerDay) % kMinutesPerDay);
}

void SimState::setClock(int minute, int64_t nowUs) {
  clockMinutes = minute;
  clockSetAtUs = nowUs;
  clockValid = true;
}

void SimState::showTime(int64_t usOfDay, int64_t nowUs) {
  const int64_t dayUs = kMinutesPerDay * kUsPerMinute;
  int64_t us = (usOfDay % dayUs + dayUs) % dayUs;
  // The part of the minute already shown took less (or more) true time at this rate.
  auto intoMinuteUs =
      static_cast<int64_t>(static_cast<long double>(us % kUsPerMinute) * 1'000'000 / (1'000'000 + driftPpm));
  setClock(static_cast<int>(us / kUsPerMinute), nowUs - intoMinuteUs);
}

void SimState::cutPower(int minuteAfter, int64_t nowUs) {
  settings = kFactorySettings;
  if (minuteAfter >= 0) {
    setClock(minuteAfter, nowUs);
  } else {
    clockValid = false;
    clockMinutes = 0;
    clockSetAtUs = nowUs;
  }
}

namespace {

// "1726740000" or "1726740000.25" (seconds since the epoch) to microseconds.
bool parseEpochUs(const std::string& text, int64_t& us) {
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  if (whole.empty() || whole.size() > 12 || !digits(whole) || fraction.size() > 6 || !digits(fraction) ||
      (dot != std::string::npos && fraction.empty()))
    return false;
  fraction.resize(6, '0');
  us = std::stoll(whole) * 1'000'000 + std::stoll(fraction);
  return true;
}

}  // namespace

// Format, one item a line ('#' starts a comment):
//   settings 06 30 22 00 52 56 4A 4E
//   clock 12:30 at 1726740000.250000    (the minute 12:30 began then; the fraction optional)
//   clock invalid                       (no valid time, as after a power cut)
bool loadState(const std::string& path, SimState& state, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  SimState s = state;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    bool ok = false;
    if (key == "settings") {
      ok = true;
      for (uint8_t& b : s.settings) {
        unsigned v = 0;
        ok = ok && (words >> std::hex >> v) && v <= 0xFF;
        b = static_cast<uint8_t>(v);
      }
    } else if (key == "clock") {
      int h = -1, m = -1;
      char colon = 0;
      std::string at, setAt, rest;
      int64_t setAtUs = 0;
      if (line.find("invalid") != std::string::npos) {
        ok = (words >> at) && at == "invalid" && !(words >> rest);
        if (ok) s.clockValid = false;
      } else {
        ok = (words >> std::dec >> h >> colon >> m >> at >> setAt) && colon == ':' && at == "at" && h >= 0 && h < 24 &&
             m >= 0 && m < 60 && parseEpochUs(setAt, setAtUs);
        if (ok) s.setClock(h * 60 + m, setAtUs);
      }
    }
    if (!ok) {
      error = path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  state = s;
  return true;
}

bool saveState(const std::string& path, const SimState& state, std::string& error) {
  char text[160], clock[64];
  const auto& v = state.settings;
  if (!state.clockValid)
    snprintf(clock, sizeof clock, "clock invalid");
  else
    snprintf(clock, sizeof clock, "clock %02d:%02d at %lld.%06lld", state.clockMinutes / 60, state.clockMinutes % 60,
             static_cast<long long>(state.clockSetAtUs / 1'000'000),
             static_cast<long long>(state.clockSetAtUs % 1'000'000));
  int n = snprintf(text, sizeof text,
                   "# mikrogep-sim state\n"
                   "settings %02X %02X %02X %02X %02X %02X %02X %02X\n"
                   "%s\n",
                   v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], clock);
  // Replaced by rename, so a reader never sees half a file; no fsync: the
  // acknowledgement waits for this save, and a device answers within its
  // character times, not within a disk flush on a busy machine.
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, text, static_cast<size_t>(n)) == n;
  int err = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    error = path + ": " + std::strerror(err);
  }
  return ok;
}

}  // namespace sim
