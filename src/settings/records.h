// The fixed-layout byte records that carry the thermostat's settings and the clock.
// The device frame and the data file carry `sets` byte for byte, and the zone dialog
// transfers `hDialogData` as its three input lines' data, so the layouts are fixed.
#pragma once

#include <cstddef>

// The complete thermostat setting. Times in packed BCD, temperatures as temperature
// bytes (2 x (degrees C + 20)).
struct sets {
  unsigned char day_hour;
  unsigned char day_min;
  unsigned char night_hour;
  unsigned char night_min;
  unsigned char be_1;  // day zone switch-on temperature
  unsigned char ki_1;  // day zone switch-off temperature
  unsigned char be_2;  // night zone switch-on temperature
  unsigned char ki_2;  // night zone switch-off temperature

  bool operator==(const sets&) const = default;
};

// Result of one zone validation: start hour and minute as plain numbers (not BCD),
// switch-on and switch-off temperature bytes.
struct set {
  unsigned char ora;
  unsigned char perc;
  unsigned char min;
  unsigned char max;
};

// The current time, every field packed BCD. The device link uses the first two.
struct ido {
  unsigned char perc;
  unsigned char ora;
  unsigned char nap;
  unsigned char honap;
  unsigned char evh;  // year / 100
  unsigned char evl;  // year % 100
};

// Text form of one zone: the zone dialog's three input lines, 6 characters and a NUL each.
struct hDialogData {
  static constexpr std::size_t fieldSize = 7;
  char Time[fieldSize];
  char Tmin[fieldSize];
  char Tmax[fieldSize];
};

static_assert(sizeof(sets) == 8);
static_assert(sizeof(set) == 4);
static_assert(sizeof(ido) == 6);
static_assert(sizeof(hDialogData) == 21);
static_assert(offsetof(sets, be_1) == 4 && offsetof(sets, ki_2) == 7);
static_assert(offsetof(ido, evl) == 5);
static_assert(offsetof(hDialogData, Tmin) == 7 && offsetof(hDialogData, Tmax) == 14);
