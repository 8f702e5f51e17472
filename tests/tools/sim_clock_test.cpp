// The simulated device's clock (seconds, drift, power cuts) and its state file, as
// logic with chosen moments.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "mikrogep-sim/sim_state.h"

namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kT0 = 1'790'000'000 * kSecond;  // any wall-clock moment

// 60LL makes the product 64 bits wide: at(12, 0, 30) is 43,230,000,000 us, too large for a 32-bit
// int.
int64_t at(int h, int m, int s) { return ((h * 60LL + m) * 60 + s) * kSecond; }
int minute(int h, int m) { return h * 60 + m; }

TEST(SimClock, ShowsTheMinuteItsSecondsAndRateHaveReached) {
  struct Case {
    const char* what;
    int64_t startUsOfDay;
    int64_t driftPpm;
    int64_t afterUs;
    int shows;
  } cases[] = {
      {"just before the minute", at(12, 0, 0), 0, 60 * kSecond - 1, minute(12, 0)},
      {"on the minute", at(12, 0, 0), 0, 60 * kSecond, minute(12, 1)},
      {"started with seconds", at(12, 0, 30), 0, 30 * kSecond - 1, minute(12, 0)},
      {"started with seconds, on", at(12, 0, 30), 0, 30 * kSecond, minute(12, 1)},
      {"fast by 1000 ppm, early", at(12, 0, 0), 1000, 59'940'000, minute(12, 0)},
      {"fast by 1000 ppm, there", at(12, 0, 0), 1000, 59'941'000, minute(12, 1)},
      {"half speed", at(12, 0, 0), -500'000, 119 * kSecond, minute(12, 0)},
      {"half speed, there", at(12, 0, 0), -500'000, 120 * kSecond, minute(12, 1)},
      {"a day at +1000 ppm gains 86.4 s", at(12, 0, 0), 1000, 86400 * kSecond, minute(12, 1)},
      {"a day at -1000 ppm loses 86.4 s", at(12, 0, 0), -1000, 86400 * kSecond, minute(11, 58)},
      {"over midnight", at(23, 59, 30), 0, 30 * kSecond, minute(0, 0)},
      {"behind midnight given as negative", -30 * kSecond, 0, 0, minute(23, 59)},
      {"sixty times as fast", at(12, 0, 0), 59'000'000, 2 * kSecond, minute(12, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimState s;
    s.driftPpm = c.driftPpm;
    s.showTime(c.startUsOfDay, kT0);
    EXPECT_EQ(s.minuteOfDay(kT0 + c.afterUs), c.shows);
  }
}

TEST(SimClock, UploadStartsTheMinuteAtTheFramesEnd) {
  sim::SimState s;
  s.driftPpm = 200;
  // If these 42 seconds outlived the upload, 08:06 would come 18 s after it instead of 60.
  s.showTime(at(3, 17, 42), kT0);
  s.setClock(minute(8, 5), kT0 + 5 * kSecond);
  EXPECT_EQ(s.minuteOfDay(kT0 + 5 * kSecond), minute(8, 5));
  // This is 59 s after the upload; the drift of 200 ppm has added just 0.0118 s, so the minute has
  // not turned.
  EXPECT_EQ(s.minuteOfDay(kT0 + 64 * kSecond), minute(8, 5));
  EXPECT_EQ(s.minuteOfDay(kT0 + 65 * kSecond), minute(8, 6));

  s.frozen = true;
  // A frozen clock shows the minute it was set to, not the last one it reached: 08:06 was already
  // shown above.
  EXPECT_EQ(s.minuteOfDay(kT0 + 3600 * kSecond), minute(8, 5));
}

TEST(SimClock, PowerCutBringsFactorySettingsAndAnInvalidOrChosenClock) {
  for (int after : {-1, minute(0, 0), minute(7, 45)}) {
    SCOPED_TRACE(after);
    sim::SimState s;
    s.settings = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
    s.showTime(at(12, 0, 0), kT0);
    s.cutPower(after, kT0 + kSecond);
    EXPECT_EQ(s.settings, sim::kFactorySettings);
    EXPECT_EQ(s.minuteOfDay(kT0 + kSecond), after);
    // One full minute after the cut, a clock restarted at a chosen minute has moved on by one,
    // while an invalid one still reads -1.
    EXPECT_EQ(s.minuteOfDay(kT0 + 61 * kSecond), after < 0 ? -1 : after + 1);
    // An upload makes it valid again.
    s.setClock(minute(12, 1), kT0 + 70 * kSecond);
    EXPECT_EQ(s.minuteOfDay(kT0 + 70 * kSecond), minute(12, 1));
  }
}

TEST(SimStateFile, KeepsTheClockToTheMicrosecondAndAnInvalidClock) {
  TempDir dir;
  const std::string path = dir / "state";
  std::string error;
  sim::SimState saved;
  saved.settings = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  // The quarter second makes the file carry a fraction, which a format of whole seconds would
  // lose.
  saved.setClock(minute(12, 30), kT0 + 250'000);
  ASSERT_TRUE(sim::saveState(path, saved, error)) << error;
  sim::SimState loaded;
  ASSERT_TRUE(sim::loadState(path, loaded, error)) << error;
  EXPECT_EQ(loaded.settings, saved.settings);
  EXPECT_EQ(loaded.clockMinutes, minute(12, 30));
  EXPECT_EQ(loaded.clockSetAtUs, kT0 + 250'000);
  EXPECT_TRUE(loaded.clockValid);

  saved.cutPower(-1, kT0);
  ASSERT_TRUE(sim::saveState(path, saved, error)) << error;
  // loaded still holds the valid clock and the uploaded settings, so this also checks that loading
  // overwrites both.
  ASSERT_TRUE(sim::loadState(path, loaded, error)) << error;
  EXPECT_FALSE(loaded.clockValid);
  EXPECT_EQ(loaded.settings, sim::kFactorySettings);
  EXPECT_EQ(loaded.minuteOfDay(kT0), -1);
}

// A fraction is read by its place: .5 is 500,000 us and .000001 is 1 us. An empty fraction, a
// seventh digit, a negative time, hour 24 and words after "invalid" are refused, not rounded or
// ignored.
TEST(SimStateFile, ClockLines) {
  struct Case {
    const char* line;
    bool ok;
    // 0 means there is no time to compare, as for the invalid clock; the check of clockValid below
    // relies on this.
    int64_t setAtUs;
  } cases[] = {
      {"clock 12:30 at 1726740000", true, 1'726'740'000 * kSecond},
      {"clock 12:30 at 1726740000.5", true, 1'726'740'000 * kSecond + 500'000},
      {"clock 12:30 at 1726740000.000001", true, 1'726'740'000 * kSecond + 1},
      {"clock invalid", true, 0},
      {"clock 12:30 at 1726740000.", false, 0},
      {"clock 12:30 at 1726740000.1234567", false, 0},
      {"clock 12:30 at -5", false, 0},
      {"clock 24:00 at 1", false, 0},
      {"clock invalid now", false, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    { std::ofstream(dir / "state") << "settings 01 02 03 04 05 06 07 08\n" << c.line << "\n"; }
    sim::SimState s;
    std::string error;
    // The stream above is a temporary, closed at the end of its statement, so the file is complete
    // before it is read.
    ASSERT_EQ(sim::loadState(dir / "state", s, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(":2: cannot read"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(s.settings[7], 0x08);
    EXPECT_EQ(s.clockValid, c.setAtUs != 0);
    if (s.clockValid) {
      EXPECT_EQ(s.clockSetAtUs, c.setAtUs);
    }
  }
}

}  // namespace
