// What the simulated thermostat remembers: its eight settings bytes and its clock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

// Day zone from 06:30 at 21.0..23.0 °C, night zone from 22:00 at 17.0..19.0 °C: not
// the program's own defaults, so that a read shows. A power cut brings these back.
constexpr std::array<uint8_t, 8> kFactorySettings = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};

constexpr int64_t kUsPerMinute = 60'000'000;
constexpr int kMinutesPerDay = 24 * 60;

struct SimState {
  std::array<uint8_t, 8> settings = kFactorySettings;
  // The clock began its minute clockMinutes (minute of the day) at the wall-clock
  // moment clockSetAtUs (microseconds since the epoch) and runs on from there at its
  // own rate, unless frozen. An invalid clock shows no time until it is set.
  int clockMinutes = 0;
  int64_t clockSetAtUs = 0;
  bool clockValid = true;
  bool frozen = false;
  // How much faster than true time the clock runs, in parts per million (negative:
  // slower). The device's crystal, not part of the state file.
  int64_t driftPpm = 0;

  // The minute of the day the clock shows at nowUs; -1 when it shows no time.
  int minuteOfDay(int64_t nowUs) const;
  // The clock starts minute `minuteOfDay` at nowUs (as when an upload's frame ends).
  void setClock(int minuteOfDay, int64_t nowUs);
  // The clock shows this microsecond of the day at nowUs (any value: taken modulo a day).
  void showTime(int64_t usOfDay, int64_t nowUs);
  // The power goes and comes back: the settings are the factory ones, the clock shows
  // minuteAfter (-1: no valid time) from nowUs on.
  void cutPower(int minuteAfter, int64_t nowUs);
};

// Reads a state file. A missing file leaves `state` as it is and returns true; a file
// that cannot be read or parsed returns false with a message.
bool loadState(const std::string& path, SimState& state, std::string& error);
// Replaces the state file atomically (a temporary file renamed over it).
bool saveState(const std::string& path, const SimState& state, std::string& error);

// Packed BCD of 0..99, and back (-1 when a digit is not decimal).
uint8_t toBcd(int v);
int fromBcd(uint8_t b);

}  // namespace sim
