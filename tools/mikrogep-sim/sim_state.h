// What the simulated thermostat remembers: its eight settings bytes and its clock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct SimState {
  // Day zone from 06:30 at 21.0..23.0 °C, night zone from 22:00 at 17.0..19.0 °C: not
  // the program's own defaults, so that a read shows.
  std::array<uint8_t, 8> settings = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};
  // The clock read clockMinutes (minute of the day) at the wall-clock second clockSetAt
  // and runs on from there, unless frozen.
  int clockMinutes = 0;
  int64_t clockSetAt = 0;
  bool frozen = false;

  int minuteOfDay(int64_t nowEpoch) const;
  void setClock(int minuteOfDay, int64_t nowEpoch);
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
