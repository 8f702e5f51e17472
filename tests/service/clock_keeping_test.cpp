// Clock keeping over simulated days: a modelled device clock that drifts, loses its
// time or stays in winter time, polled as the worker polls it, its clock set when the
// keeper says so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/clock.h"
#include "service/clock_keeping.h"

namespace {

using service::ClockKeeper;
using service::ClockReading;

constexpr int64_t kSecond = 1'000'000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

int budapestSeconds(int64_t epochSeconds) {
  platform::LocalTime t = platform::localTimeOf(epochSeconds);
  return t.hour * 3600 + t.minute * 60 + t.second;
}

// The PC's local time in microseconds of the day.
int64_t pcLocalUs(int64_t t) {
  int64_t s = t / kSecond;
  return budapestSeconds(s) * kSecond + (t - s * kSecond);
}

// A device clock: its own time of day, running at (1 + drift) from where it was set.
struct DeviceModel {
  int64_t setAt;  // PC epoch µs
  int64_t setTo;  // device µs of day then
  double driftPpm = 0;
  bool valid = true;

  int64_t timeAt(int64_t t) const {
    double run = static_cast<double>(t - setAt) * (1.0 + driftPpm / 1e6);
    int64_t v = (setTo + static_cast<int64_t>(run)) % kDay;
    return v < 0 ? v + kDay : v;
  }
  std::optional<int> minuteAt(int64_t t) const {
    if (!valid) return std::nullopt;
    return static_cast<int>(timeAt(t) / kMinute);
  }
  // Device minus PC, the short way round midnight.
  int64_t offsetAt(int64_t t) const {
    int64_t d = (timeAt(t) - pcLocalUs(t)) % kDay;
    if (d >= kDay / 2) d -= kDay;
    if (d < -kDay / 2) d += kDay;
    return d;
  }
};

// 2026-03-28 22:00 UTC and such: the epoch microseconds of a UTC moment.
int64_t utc(int year, int month, int day, int hour, int minute) {
  // Days from the civil date.
  int y = year - (month <= 2);
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return (days * 86400 + hour * 3600 + minute * 60) * kSecond;
}

class ClockKeepingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::useTimeZone("Europe/Budapest")); }
  void TearDown() override { platform::useTimeZone(""); }

  struct Run {
    int sets = 0;
    int64_t worstBeforeSetUs = 0;           // largest |offset| just before a correction, or at the end
    int64_t slowestSetUs = 0;               // longest from a read proving half off to its correction
    int boundsWithoutTruth = 0;             // reads after which the keeper's bound left out the offset
    int64_t worstAfterFirstSetUs = 0;       // largest |offset| seen at any poll after the first set
    int64_t worstWithoutSetUs = 0;          // the same from the start (when no set was needed)
    std::optional<int64_t> firstSetAt;      // PC epoch of the first set's frame end
    std::optional<int64_t> firstPollAfter;  // first poll at or after `watchFrom`
    int polls = 0;
  };

  // Polls the model from `from` to `to` as a worker does: each read takes readUs, the
  // device shows its minute from the middle of the read; a set lands on the boundary
  // the keeper names, its frame ending `frameLateUs` after it.
  Run simulate(DeviceModel& device, int64_t from, int64_t to, int pollSeconds, int tolerance, int64_t watchFrom = 0,
               int64_t readUs = 150'000, int64_t frameLateUs = 20'000) {
    ClockKeeper keeper(tolerance, budapestSeconds);
    Run run;
    int64_t next = from;
    while (next < to) {
      const int64_t start = next;
      const int64_t end = start + readUs;
      ++run.polls;
      if (!run.firstPollAfter && watchFrom && start >= watchFrom) run.firstPollAfter = start;
      const int64_t off = std::llabs(device.offsetAt(start));
      if (run.sets > 0) run.worstAfterFirstSetUs = std::max(run.worstAfterFirstSetUs, off);
      run.worstWithoutSetUs = std::max(run.worstWithoutSetUs, device.valid ? off : kDay);
      keeper.take(ClockReading{start, end, device.minuteAt(start + readUs / 2)});
      if (device.valid && keeper.bound()) {
        const int64_t truth = device.offsetAt(start + readUs / 2);
        if (!(keeper.bound()->lowUs <= truth && truth < keeper.bound()->highUs)) ++run.boundsWithoutTruth;
      }
      int64_t after = end;
      if (keeper.mustSet()) {
        const int64_t boundary = keeper.boundaryAfter(end, 1'500'000);
        const int64_t frameEnd = boundary + frameLateUs;
        run.worstBeforeSetUs = std::max<int64_t>(run.worstBeforeSetUs, std::llabs(device.offsetAt(frameEnd)));
        run.slowestSetUs = std::max(run.slowestSetUs, frameEnd - start);
        device = DeviceModel{frameEnd, pcLocalUs(boundary), device.driftPpm, true};
        keeper.clockSet(frameEnd, boundary);
        ++run.sets;
        if (!run.firstSetAt) run.firstSetAt = frameEnd;
        after = frameEnd;
      }
      next = std::max(keeper.placePoll(start + pollSeconds * kSecond, pollSeconds, readUs + 50'000), after + 1000);
    }
    if (device.valid) run.worstBeforeSetUs = std::max<int64_t>(run.worstBeforeSetUs, std::llabs(device.offsetAt(to)));
    return run;
  }
};

TEST_F(ClockKeepingTest, OneReadPlacesTheOffsetWithinItsMinute) {
  ClockKeeper keeper(10, budapestSeconds);
  const int64_t t = utc(2026, 6, 1, 10, 0);  // 12:00:00 in Budapest (summer time)
  struct Case {
    int64_t at;  // read start after t
    int deviceMinute;
    int64_t lowUs, highUs;
  } cases[] = {
      {5 * kSecond, 12 * 60, -5 * kSecond - 100'000, 55 * kSecond},          // same minute
      {5 * kSecond, 11 * 60 + 59, -65 * kSecond - 100'000, -5 * kSecond},    // a minute behind at most
      {30 * kSecond, 13 * 60, 3570 * kSecond - 100'000, 3630 * kSecond},     // an hour ahead
      {30 * kSecond, 23 * 60, 39570 * kSecond - 100'000, 39630 * kSecond},   // 11 hours ahead
      {30 * kSecond, 1 * 60, -39630 * kSecond - 100'000, -39570 * kSecond},  // 11 behind, round midnight
  };
  for (const Case& c : cases) {
    service::OffsetBound b = keeper.boundOf({t + c.at, t + c.at + 100'000, c.deviceMinute});
    EXPECT_EQ(b.lowUs, c.lowUs) << c.deviceMinute;
    EXPECT_EQ(b.highUs, c.highUs) << c.deviceMinute;
  }
}

TEST_F(ClockKeepingTest, AReadJustAfterOrBeforeTheMinuteDecides) {
  const int64_t b = utc(2026, 6, 1, 10, 0);
  struct Case {
    const char* what;
    int64_t start;
    int deviceMinute;
    bool set;
  } cases[] = {
      {"after, device in the new minute", b + 5 * kSecond, 12 * 60, false},
      {"after, device still in the old one", b + 5 * kSecond, 11 * 60 + 59, true},
      {"before, device in the old minute", b - 5 * kSecond - 150'000, 11 * 60 + 59, false},
      {"before, device already in the new one", b - 5 * kSecond - 150'000, 12 * 60, true},
      {"mid-minute, same minute", b + 30 * kSecond, 12 * 60, false},
      {"mid-minute, a minute off", b + 30 * kSecond, 12 * 60 + 1, true},
  };
  for (const Case& c : cases) {
    ClockKeeper keeper(10, budapestSeconds);
    keeper.take({c.start, c.start + 150'000, c.deviceMinute});
    EXPECT_EQ(keeper.mustSet(), c.set) << c.what;
  }
  ClockKeeper keeper(10, budapestSeconds);
  keeper.take({b, b + 150'000, std::nullopt});
  EXPECT_TRUE(keeper.mustSet()) << "no valid time";
}

TEST_F(ClockKeepingTest, PollsMoveOntoTheProbesBothSidesInTurn) {
  ClockKeeper keeper(10, budapestSeconds);
  const int64_t b = utc(2026, 6, 1, 10, 0);
  // Nothing proven yet: the first probe is just after a boundary (5 s: half the tolerance).
  const int64_t first = keeper.placePoll(b + 20 * kSecond, 60, 200'000);
  EXPECT_EQ(first, b + 5 * kSecond);
  keeper.take({first, first + 150'000, 12 * 60});
  // Then the side before a boundary: the read ends 5 s before the next minute.
  const int64_t second = keeper.placePoll(first + 60 * kSecond, 60, 200'000);
  EXPECT_EQ(second, b + kMinute - 5 * kSecond - 200'000);
  // A short interval moves a poll by at most half of it.
  EXPECT_EQ(keeper.placePoll(b + 30 * kSecond, 5, 200'000), b + 30 * kSecond);
}

TEST_F(ClockKeepingTest, DriftingClocksStayWithinTheToleranceAllDay) {
  struct Case {
    double driftPpm;
    int pollSeconds;
    int tolerance;
  } cases[] = {
      {200, 60, 10},  {-200, 60, 10},  {1000, 60, 3},  {-1000, 5, 3},
      {500, 600, 10}, {-50, 3600, 30}, {5000, 60, 10},  // 7 minutes a day: far more than a crystal drifts
  };
  const int64_t from = utc(2026, 6, 1, 0, 0);
  for (const Case& c : cases) {
    DeviceModel device{from, pcLocalUs(from) + 37 * kSecond, c.driftPpm};
    Run run = simulate(device, from, from + kDay, c.pollSeconds, c.tolerance);
    EXPECT_GE(run.sets, 1) << c.driftPpm;
    // Before a probe sees it, the drift of one interval can add to what the probes allow.
    const double slack = std::abs(c.driftPpm) * 2 * c.pollSeconds + 250'000;
    EXPECT_LE(run.worstAfterFirstSetUs, c.tolerance * kSecond + static_cast<int64_t>(slack))
        << c.driftPpm << " ppm, every " << c.pollSeconds << " s";
    EXPECT_LE(run.sets, 2 + static_cast<int>(std::abs(c.driftPpm) * 86400 / (c.tolerance * 5e5)))
        << c.driftPpm << " ppm: no needless uploads";
  }
}

TEST_F(ClockKeepingTest, AnExactClockIsLeftAlone) {
  const int64_t from = utc(2026, 6, 1, 0, 0);
  DeviceModel device{from, pcLocalUs(from) + 1 * kSecond, 0};
  Run run = simulate(device, from, from + kDay, 60, 10);
  EXPECT_EQ(run.sets, 0);
}

TEST_F(ClockKeepingTest, SummerTimeChangesAreSetAtTheFirstPollAfterThem) {
  struct Case {
    const char* what;
    int64_t change;  // when the PC's local time jumps
  } cases[] = {
      {"to summer time (02:00 -> 03:00)", utc(2026, 3, 29, 1, 0)},
      {"to winter time (03:00 -> 02:00)", utc(2026, 10, 25, 1, 0)},
  };
  for (const Case& c : cases) {
    for (int poll : {60, 300, 3600}) {
      const int64_t from = c.change - 3 * kHour;
      DeviceModel device{from, pcLocalUs(from), 0};
      Run run = simulate(device, from, c.change + 3 * kHour, poll, 10, c.change);
      ASSERT_TRUE(run.firstSetAt) << c.what;
      ASSERT_TRUE(run.firstPollAfter) << c.what;
      // Set at the first minute boundary after the first poll past the change.
      EXPECT_GT(*run.firstSetAt, *run.firstPollAfter) << c.what;
      EXPECT_LT(*run.firstSetAt, *run.firstPollAfter + kMinute + 2 * kSecond) << c.what << " every " << poll;
      EXPECT_LE(run.worstAfterFirstSetUs, 10 * kSecond) << c.what;
    }
  }
}

TEST_F(ClockKeepingTest, APowerCutIsSetWithinAMinuteOfTheNextPoll) {
  const int64_t from = utc(2026, 1, 10, 12, 0);
  struct Case {
    const char* what;
    DeviceModel device;
  } cases[] = {
      {"no valid time", DeviceModel{from, 0, 0, false}},
      {"restarted at midnight", DeviceModel{from, 0, 0, true}},
      {"a few minutes off", DeviceModel{from, pcLocalUs(from) - 3 * kMinute, 0, true}},
  };
  for (Case& c : cases) {
    Run run = simulate(c.device, from, from + kHour, 60, 10);
    ASSERT_TRUE(run.firstSetAt) << c.what;
    EXPECT_LT(*run.firstSetAt - from, kMinute + 2 * kSecond) << c.what;
    EXPECT_EQ(run.sets, 1) << c.what;
    EXPECT_LE(run.worstAfterFirstSetUs, 10 * kSecond) << c.what;
  }
}

TEST_F(ClockKeepingTest, EveryDriftAndPollKeepsTheRulesAndAShorterPollNeverDoesWorse) {
  constexpr int kTolerance = 10;
  const int64_t half = kTolerance * kSecond / 2;
  const int polls[] = {5, 60, 300, 3600};
  const int64_t from = utc(2026, 6, 1, 0, 0);
  for (double drift : {-5000.0, -1000.0, -100.0, -20.0, 0.0, 20.0, 100.0, 1000.0, 5000.0}) {
    int64_t worstOfLongerPoll = 0;
    for (int i = 3; i >= 0; --i) {
      const int poll = polls[i];
      SCOPED_TRACE(std::to_string(drift) + " ppm, every " + std::to_string(poll) + " s");
      DeviceModel device{from, pcLocalUs(from), drift};
      Run run = simulate(device, from, from + kDay, poll, kTolerance);
      // Each side is probed within two polls (or two minutes), and a device proven half
      // off is set at the next boundary: the drift of that time is all it can add.
      const int64_t probeEvery = 2 * std::max(poll, 60) * kSecond;
      const int64_t drifted = static_cast<int64_t>(std::abs(drift) * 1e-6 * static_cast<double>(probeEvery + kMinute));
      EXPECT_LE(run.worstBeforeSetUs, half + drifted + 250'000);
      if (half + drifted + 250'000 <= kTolerance * kSecond) {
        EXPECT_LE(run.worstBeforeSetUs, kTolerance * kSecond);
      }
      EXPECT_LE(run.slowestSetUs, poll * kSecond + kMinute);
      if (std::abs(drift) <= ClockKeeper::kDriftPpm) {
        EXPECT_EQ(run.boundsWithoutTruth, 0);
      }
      // A shorter poll than the one before: never a worse clock (give or take a read).
      if (i < 3) {
        EXPECT_LE(run.worstBeforeSetUs, worstOfLongerPoll + 200'000);
      }
      worstOfLongerPoll = run.worstBeforeSetUs;
    }
  }
}

TEST_F(ClockKeepingTest, ADeviceSevenSecondsAheadIsSetAtTheFirstProbeOfThatSide) {
  const int64_t from = utc(2026, 6, 1, 10, 0) + 17 * kSecond;
  for (int poll : {5, 60, 300}) {
    for (int64_t offset : {7 * kSecond, -7 * kSecond}) {
      SCOPED_TRACE(std::to_string(poll) + " s, " + std::to_string(offset / kSecond) + " s off");
      DeviceModel device{from, pcLocalUs(from) + offset, 0};
      Run run = simulate(device, from, from + kHour, poll, 10);
      ASSERT_TRUE(run.firstSetAt);
      EXPECT_EQ(run.sets, 1);
      EXPECT_LE(*run.firstSetAt - from, 2 * std::max(poll, 60) * kSecond + kMinute);
    }
  }
}

TEST_F(ClockKeepingTest, AnUploadRecordsWhereTheFrameReallyEnded) {
  const int64_t boundary = utc(2026, 6, 1, 10, 1);
  struct Case {
    int64_t frameEndUs;  // after the boundary the frame carried
    int tolerance;
    bool setAgain;
  } cases[] = {
      {20'000, 10, false},       // on time: the device agrees with the PC
      {3 * kSecond, 10, false},  // late: the device started its minute 3 s behind
      {3 * kSecond, 4, true},    // ... which is more than half of 4 s
      {-3 * kSecond, 4, true},   // early: 3 s ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameEndUs);
    ClockKeeper keeper(c.tolerance, budapestSeconds);
    keeper.clockSet(boundary + c.frameEndUs, boundary);
    ASSERT_TRUE(keeper.bound());
    EXPECT_LE(keeper.bound()->lowUs, -c.frameEndUs);
    EXPECT_GT(keeper.bound()->highUs, -c.frameEndUs);
    EXPECT_EQ(keeper.mustSet(), c.setAgain);
  }
}

TEST_F(ClockKeepingTest, AClockChangedAtTheDeviceStartsANewBound) {
  const int64_t b = utc(2026, 6, 1, 10, 0);
  struct Case {
    const char* what;
    int64_t before;  // device ahead by this after the upload
    int64_t readAt;  // after a boundary
    int deviceMinute;
    int64_t now;  // where it is now, which the new bound must hold
  } cases[] = {
      {"4 s ahead, then 3 s behind", 4 * kSecond, 2 * kSecond, 12 * 60, -3 * kSecond},
      {"3 s behind, then 4 s ahead", -3 * kSecond, kMinute - 2 * kSecond, 12 * 60 + 2, 4 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockKeeper keeper(10, budapestSeconds);
    keeper.clockSet(b - c.before, b);
    const int64_t at = b + kMinute + c.readAt;
    keeper.take({at, at + 150'000, c.deviceMinute});
    ASSERT_TRUE(keeper.bound());
    EXPECT_LT(keeper.bound()->lowUs, keeper.bound()->highUs);
    EXPECT_LE(keeper.bound()->lowUs, c.now);
    EXPECT_GT(keeper.bound()->highUs, c.now);
  }
}

TEST_F(ClockKeepingTest, AStepOfThePcsClockMovesWhatIsKnown) {
  const int64_t b = utc(2026, 6, 1, 10, 0);
  ClockKeeper keeper(10, budapestSeconds);
  keeper.clockSet(b + 20'000, b);
  EXPECT_FALSE(keeper.mustSet());
  // The PC's clock goes back an hour: the device now shows an hour more than the PC.
  keeper.realTimeStepped(-kHour);
  ASSERT_TRUE(keeper.bound());
  EXPECT_LE(keeper.bound()->lowUs, kHour - 20'000);
  EXPECT_GT(keeper.bound()->highUs, kHour - 20'000);
  EXPECT_TRUE(keeper.mustSet());
  // A read a minute later agrees with the moved bound: 11:01:05 on the PC, 12:01 on the device.
  const int64_t at = b - kHour + 65 * kSecond;
  keeper.take({at, at + 150'000, 12 * 60 + 1});
  EXPECT_LE(keeper.bound()->lowUs, kHour - 20'000);
  EXPECT_GT(keeper.bound()->highUs, kHour - 20'000);
  EXPECT_LT(keeper.bound()->highUs - keeper.bound()->lowUs, kSecond) << "joined with the one before";
}

}  // namespace
