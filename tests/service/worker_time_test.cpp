// A worker on simulated time against the simulator's device model: its intervals, waits,
// back-off and stuck bound on the monotonic clock, the real-time clock stepped under it,
// its commands and clock uploads, hours of polls in a moment.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/temp_dir.h"
#include "service/clock_steps.h"
#include "service/config.h"
#include "service/worker.h"
#include "simulated_device.h"

namespace servicetest {
namespace {

using service::DeviceCommand;
using service::DeviceSnapshot;
using service::DeviceStatus;

constexpr int64_t kSecond = 1'000'000, kMinute = 60 * kSecond, kHour = 60 * kMinute;
// 2026-06-01 10:00:00.250 UTC, a quarter second into a minute.
constexpr int64_t kStartReal = 1'780'308'000 * kSecond + 250'000;

// The moment of the report is kept on the monotonic clock beside the snapshot, whose own
// polledAtUs is on the real-time clock that the tests step.
struct Seen {
  int64_t monoUs;
  DeviceSnapshot snapshot;
};

// Holds a reference to the fixture's worker pointer, not a copy, so it sees the worker that run()
// sets later. Tests that build their own worker leave the pointer null, and deadAtUpdate then
// stays 0. There is no lock: the tests read `seen` after join().
class Observer final : public service::StateObserver {
 public:
  Observer(platform::SimulatedClockPair& clocks, const service::Worker*& worker) : clocks_(clocks), worker_(worker) {}
  void deviceUpdated(const DeviceSnapshot& s, bool) override {
    seen.push_back({clocks_.monotonicUs(), s});
    if (worker_ && !worker_->alive()) ++deadAtUpdate;
  }
  std::vector<Seen> seen;
  int deadAtUpdate = 0;

 private:
  platform::SimulatedClockPair& clocks_;
  const service::Worker*& worker_;
};

// A test puts its events on the simulated clocks, starts a worker and joins it. The worker's waits
// on the line move the time on, and the events fall due on the way. Clocks, device and opener are
// shared by reference, so they are declared in the order they depend on each other.
class SimulatedWorker : public ::testing::Test {
 protected:
  SimulatedWorker()
      : logFile_(std::fopen((dir_ / "service.log").c_str(), "w")),
        log_(logFile_, service::LogLevel::Debug),
        steps_(log_) {}
  ~SimulatedWorker() override { std::fclose(logFile_); }
  // In UTC the local time of day is the real time modulo 24 hours, which deviceOffsetUs() relies
  // on.
  void SetUp() override { ASSERT_TRUE(platform::useTimeZone("UTC")); }
  void TearDown() override { platform::useTimeZone(""); }

  service::DeviceConfig config(const std::string& extra) {
    service::ConfigResult r =
        service::parseConfig("[[device]]\nid = \"dev\"\nport = \"COM2\"\n" + extra, dir_ / "lumvera.toml");
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refused text marks the
    // test failed and it goes on with a default configuration.
    EXPECT_TRUE(r.config) << r.error;
    return r.config ? r.config->devices.at(0) : service::DeviceConfig{};
  }
  // Runs a worker for `forUs` of simulated time; `at` adds events meanwhile.
  void run(const service::DeviceConfig& c, int64_t forUs) {
    service::Worker w(c, service::WorkerEnv{&log_, &observer_, "", "", &steps_, &clocks_, &opener_});
    // Set before the start, so that the observer and the events can ask alive(), and cleared again
    // before the worker goes out of scope.
    worker_ = &w;
    // The stop has to be planned before the start, as join() returns once the worker has ended. It
    // counts from the clocks' beginning, not from now: this suits a test that runs one worker,
    // while those that loop over cases count from monotonicUs().
    clocks_.at(start() + forUs, [&] { w.requestStop(); });
    w.start();
    w.join();
    worker_ = nullptr;
  }
  int64_t start() const { return platform::SimulatedClockPair::kStartUs; }
  // The monotonic moments the polls were reported at.
  std::vector<int64_t> polls() const {
    std::vector<int64_t> at;
    for (const Seen& s : observer_.seen) at.push_back(s.monoUs);
    return at;
  }
  std::string logText() {
    std::fflush(logFile_);
    return dir_.read("service.log");
  }
  // Reads the whole log again at each call, so it counts what has been written up to then.
  int logCount(const std::string& part) {
    const std::string text = logText();
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Device minus PC local time, now.
  int64_t deviceOffsetUs() {
    // The device runs on true time, which stepReal() leaves alone, while the PC's side below is
    // the stepped clock. A step therefore shows up as an offset of the device.
    const int64_t trueNow = clocks_.trueRealUs(clocks_.monotonicUs());
    const int minute = device_.state.minuteOfDay(trueNow);
    const int64_t pcLocal = clocks_.realUs() % (24 * kHour);  // UTC
    // The device shows minutes: the offset of the start of its minute.
    const int64_t sinceSet = trueNow - device_.state.clockSetAtUs;
    // Takes the moment the clock was set as the start of a device minute and leaves drift out, so
    // the result holds for a device without drift.
    const int64_t intoMinute = sinceSet % kMinute;
    int64_t d = (minute * kMinute + intoMinute - pcLocal) % (24 * kHour);
    // Brings the difference to the nearer side of midnight: a device at 23:59:50 against a PC at
    // 00:00:10 gives 86380 s, which becomes -20 s.
    if (d > 12 * kHour) d -= 24 * kHour;
    if (d < -12 * kHour) d += 24 * kHour;
    return d;
  }

  TempDir dir_;
  std::FILE* logFile_;
  service::Logger log_;
  service::ClockSteps steps_;
  platform::SimulatedClockPair clocks_{kStartReal};
  SimulatedDevice device_{clocks_};
  SimulatedOpener opener_{device_};
  // Null except while run() has a worker going.
  const service::Worker* worker_ = nullptr;
  Observer observer_{clocks_, worker_};
};

TEST_F(SimulatedWorker, PollsKeepTheirIntervalWhateverTheRealTimeClockDoes) {
  struct Case {
    const char* what;
    int64_t stepUs;
  } cases[] = {
      {"no step", 0}, {"an hour back", -kHour}, {"an hour ahead", kHour}, {"half a minute back", -30 * kSecond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observer_.seen.clear();
    // Seven seconds after a poll has begun, so the step falls into the wait between two polls and
    // not into an exchange.
    if (c.stepUs) clocks_.at(clocks_.monotonicUs() + 10 * kMinute + 7 * kSecond, [&] { clocks_.stepReal(c.stepUs); });
    const int64_t from = clocks_.monotonicUs();
    service::Worker w(config("poll_seconds = 60\nclock = \"off\"\n"),
                      service::WorkerEnv{&log_, &observer_, "", "", &steps_, &clocks_, &opener_});
    // Polls begin at minutes 0 to 29, which makes 30; the stop comes a second before the next one
    // would.
    clocks_.at(from + 30 * kMinute - kSecond, [&] { w.requestStop(); });
    w.start();
    w.join();
    std::vector<int64_t> at = polls();
    ASSERT_EQ(at.size(), 30u);
    // Each poll an interval after the one before began: nothing slips by the exchange.
    for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 60 * kSecond) << "poll " << i;
    for (const Seen& s : observer_.seen) EXPECT_EQ(s.snapshot.status, DeviceStatus::Ok);
    // The last poll began about 59 s before the stop. Had its time been taken from the clock as it
    // was before the step, the difference would be off by the whole step.
    const int64_t lastReal = *observer_.seen.back().snapshot.polledAtUs;
    EXPECT_NEAR(static_cast<double>(lastReal - clocks_.realUs()), -60.0 * kSecond, 2.0 * kSecond)
        << "polled_at on the real-time clock as it reads after the step";
  }
}

TEST_F(SimulatedWorker, AfterTheClockStepsBackAnHourPollsGoOnAndTheDeviceFollowsIt) {
  device_.showTime(kSecond);
  // The device was 1 s ahead; from here on it is an hour and a second ahead of the PC, and has to
  // be set.
  clocks_.at(start() + 10 * kMinute + 3 * kSecond, [&] { clocks_.stepReal(-kHour); });
  run(config("poll_seconds = 60\n"), 40 * kMinute);
  std::vector<int64_t> at = polls();
  // Two fewer than one a minute, since polls may be moved to a probe's moment.
  ASSERT_GE(at.size(), 38u);
  // Moved onto the probes by at most 30 s, a clock upload between two of them.
  for (size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i] - at[i - 1], 60 * kSecond + 30 * kSecond + 62 * kSecond);
  EXPECT_EQ(device_.writes(), 1) << "set once, to the PC's new time";
  // Measured against the stepped clock: a device left on the old time would be an hour off here.
  EXPECT_LT(std::llabs(deviceOffsetUs()), 10 * kSecond);
  EXPECT_EQ(logCount("a gép órája 3600.0 s vissza ugrott"), 1) << logText();
  EXPECT_EQ(observer_.deadAtUpdate, 0);
}

TEST_F(SimulatedWorker, AStepOfTheRealTimeClockReplansTheNextProbeAtOnce) {
  device_.showTime(0);
  // The worker waits for an hour; the clock jumps by 20 s ten minutes into it.
  clocks_.at(start() + 10 * kMinute, [&] { clocks_.stepReal(20 * kSecond); });
  run(config("poll_seconds = 3600\n"), 4 * kHour);
  ASSERT_GE(observer_.seen.size(), 4u);
  // The first poll begins at the start, wherever in the minute that is, so the check begins with
  // the second. With an hour between polls, one planned before the 20 s step and not planned anew
  // would miss its place in the minute.
  for (size_t i = 1; i < observer_.seen.size(); ++i) {
    // Each read on a probe of the real minute as it then stands: 5 s after a boundary, or
    // ending 5 s before one.
    const int64_t phase = *observer_.seen[i].snapshot.polledAtUs % kMinute;
    const bool behindProbe = std::llabs(phase - 5 * kSecond) < 100'000;
    const bool aheadProbe = phase > 54 * kSecond && phase < 55 * kSecond;
    EXPECT_TRUE(behindProbe || aheadProbe) << "poll " << i << " at " << phase << " us into its minute";
  }
  EXPECT_EQ(device_.writes(), 1) << "the device, now 20 s behind the PC, is set once";
}

TEST_F(SimulatedWorker, AForwardStepDuringAnExchangeLeavesAHealthyWorkerAlive) {
  std::vector<bool> alive;
  // The first poll begins at once; its exchange takes some 150 ms at 1200 baud.
  clocks_.at(start() + 50'000, [&] { clocks_.stepReal(3 * kHour); });
  // Three looks while the exchange that was stepped over is still under way, then one soon after
  // it and one some polls later. A stuck bound on the real-time clock would take the exchange for
  // three hours long.
  for (int64_t t : {int64_t{60'000}, int64_t{100'000}, int64_t{130'000}, 3 * kSecond, 5 * kMinute})
    clocks_.at(start() + t, [&] { alive.push_back(worker_->alive()); });
  run(config("poll_seconds = 60\nclock = \"off\"\n"), 6 * kMinute);
  // Five values also prove that all five looks took place.
  EXPECT_EQ(alive, std::vector<bool>(5, true));
  EXPECT_EQ(observer_.deadAtUpdate, 0);
  // One poll at each of the minutes 0 to 5.
  EXPECT_EQ(polls().size(), 6u);
}

TEST_F(SimulatedWorker, APortThatFailsIsRetriedSoonerFirstThenEveryInterval) {
  struct Case {
    int pollSeconds;
    // The wait doubles from 5 s until it reaches the poll interval: with 60 s, 40 is followed by
    // 60 and not 80; with 15 s, 10 is followed by 15.
    std::vector<int64_t> gapsSeconds;
  } cases[] = {
      {60, {5, 10, 20, 40, 60, 60, 60}},
      {15, {5, 10, 15, 15}},
      {5, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pollSeconds);
    observer_.seen.clear();
    opener_.missing = true;
    const int64_t from = clocks_.monotonicUs();
    int64_t total = 0;
    // For 60 s the gaps add up to 255 s, the moment of the eighth failure. The port is back at 256
    // s, so the try at 315 s is the first to succeed.
    for (int64_t g : c.gapsSeconds) total += g;
    // The port comes back just after the last failure.
    clocks_.at(from + total * kSecond + kSecond, [&] { opener_.missing = false; });
    service::Worker w(config("poll_seconds = " + std::to_string(c.pollSeconds) + "\nclock = \"off\"\n"),
                      service::WorkerEnv{&log_, &observer_, "", "", &steps_, &clocks_, &opener_});
    // Room for three polls after the last failure, and a second more so that the third is not cut
    // off.
    clocks_.at(from + total * kSecond + 3 * c.pollSeconds * kSecond + kSecond, [&] { w.requestStop(); });
    w.start();
    w.join();
    std::vector<int64_t> at = polls();
    // One failure more than there are gaps, then at least two good polls, so that the last
    // difference below lies between two of those.
    ASSERT_GT(at.size(), c.gapsSeconds.size() + 2);
    for (size_t i = 0; i < c.gapsSeconds.size(); ++i) {
      EXPECT_EQ(observer_.seen[i].snapshot.status, DeviceStatus::PortError);
      EXPECT_EQ(at[i + 1] - at[i], c.gapsSeconds[i] * kSecond) << "retry " << i + 1;
    }
    // Back at once the port is there again, then at the interval.
    const Seen& back = observer_.seen.back();
    EXPECT_EQ(back.snapshot.status, DeviceStatus::Ok);
    EXPECT_EQ(at.back() - at[at.size() - 2], c.pollSeconds * kSecond);
  }
}

TEST_F(SimulatedWorker, ASettingsCommandIsUploadedOnlyWhenItChangesSomething) {
  struct Case {
    const char* what;
    service::SettingsChange change;
    int writes;
  } cases[] = {
      {"what the device holds already", {.dayOn = "21.0", .nightFrom = "22:00"}, 0},
      {"nothing at all", {}, 0},
      {"a new night zone start", {.nightFrom = "21:30"}, 1},
  };
  std::vector<service::CommandResult> results;
  // The events are planned before the worker exists, so they reach it through this pointer, which
  // is set before the start.
  service::Worker* running = nullptr;
  int64_t at = start() + 10 * kSecond;
  for (const Case& c : cases) {
    // The commands go in at 10, 20 and 30 s, well inside the first poll interval, so no regular
    // poll falls among them.
    clocks_.at(at, [&, change = c.change] {
      running->submit({DeviceCommand::Kind::SetSettings, change},
                      [&](const service::CommandResult& r) { results.push_back(r); });
    });
    at += 10 * kSecond;
  }
  std::vector<int> writesAfter;
  // Looks a second before the next command would come, at 19, 29 and 39 s, so each count belongs
  // to the command before it.
  for (size_t i = 0; i < std::size(cases); ++i)
    clocks_.at(start() + static_cast<int64_t>(i + 2) * 10 * kSecond - kSecond,
               [&] { writesAfter.push_back(device_.writes()); });
  service::Worker w(config("poll_seconds = 60\nclock = \"off\"\n"),
                    service::WorkerEnv{&log_, &observer_, "", "", &steps_, &clocks_, &opener_});
  running = &w;
  clocks_.at(start() + kMinute, [&] { w.requestStop(); });
  w.start();
  w.join();
  ASSERT_EQ(results.size(), std::size(cases));
  ASSERT_EQ(writesAfter.size(), std::size(cases));
  // The counts recorded are running totals, so the expected ones are summed as well: 0, 0, 1. With
  // the clock off, a write can only come from a command.
  int writes = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A command that needs no upload still succeeds; it is not refused for changing nothing.
    EXPECT_TRUE(results[i].ok) << cases[i].what << ": " << results[i].error;
    writes += cases[i].writes;
    EXPECT_EQ(writesAfter[i], writes) << cases[i].what;
  }
}

TEST_F(SimulatedWorker, TheClockFrameEndsOnTheBoundaryCountingItsTimeOnTheWire) {
  struct Case {
    const char* what;
    std::string extra;
    int64_t offsetUs;
  } cases[] = {
      {"3 minutes behind, 1200 baud", "", -3 * kMinute},
      {"7 s ahead, 600 baud 8N1", "speed = 600\nformat = \"8N1\"\n", 7 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    observer_.seen.clear();
    sim::DeviceConfig line;
    // The device's line must match the worker's settings, as the simulated line tells the device
    // with each byte whether they agree. At 600 baud a 10-bit character takes about 16.7 ms,
    // against 10 ms in the first case.
    if (!c.extra.empty()) line.line = {600, 1, platform::Parity::None};
    // A new device for each case, so that its writes are counted from 0; the fixture's own takes
    // no part.
    SimulatedDevice dev(clocks_, line);
    SimulatedOpener opener(dev);
    dev.showTime(c.offsetUs);
    const int64_t from = clocks_.monotonicUs();
    service::Worker w(config("poll_seconds = 60\nclock_tolerance_seconds = 10\n" + c.extra),
                      service::WorkerEnv{&log_, &observer_, "", "", &steps_, &clocks_, &opener});
    clocks_.at(from + 4 * kMinute, [&] { w.requestStop(); });
    w.start();
    w.join();
    ASSERT_EQ(dev.writes(), 1) << "set once";
    // The device began its minute as the frame's last byte arrived, 20 ms after the
    // PC's boundary (the frame's 11 characters take 110 or 183 ms on the wire).
    EXPECT_NEAR(static_cast<double>(dev.state.clockSetAtUs % kMinute), 20'000.0, 2'000.0);
    // What the worker recorded holds the truth: the device 20 ms behind.
    const DeviceSnapshot& last = observer_.seen.back().snapshot;
    ASSERT_TRUE(last.clockOffset);
    // The offset is kept as a range, not one value: the true -20 ms must lie inside it, whatever
    // its width.
    EXPECT_LE(last.clockOffset->lowUs, -20'000);
    EXPECT_GT(last.clockOffset->highUs, -20'000);
  }
}

TEST_F(SimulatedWorker, ADeviceProvenHalfTheToleranceOffIsSetAtTheNextBoundary) {
  // A device 7 s ahead or behind with a tolerance of 10 s: a probe proves it over 5 s off.
  struct Case {
    int pollSeconds;
    int64_t offsetUs;
  } cases[] = {{5, 7 * kSecond}, {5, -7 * kSecond}, {60, 7 * kSecond}, {60, -7 * kSecond}, {300, 7 * kSecond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pollSeconds) + " s, offset " + std::to_string(c.offsetUs / kSecond) + " s");
    observer_.seen.clear();
    SimulatedDevice dev(clocks_);
    SimulatedOpener opener(dev);
    dev.showTime(c.offsetUs);
    const int64_t from = clocks_.monotonicUs();
    service::Worker w(config("poll_seconds = " + std::to_string(c.pollSeconds) + "\nclock_tolerance_seconds = 10\n"),
                      service::WorkerEnv{&log_, &observer_, "", "", &steps_, &clocks_, &opener});
    // Grows with the poll interval, as a device polled rarely is proven off later: 3 minutes for 5
    // s, 4 minutes for 60 s, 12 minutes for 300 s.
    const int64_t bound = std::max<int64_t>(3 * kMinute, 2 * c.pollSeconds * kSecond + 2 * kMinute);
    clocks_.at(from + bound, [&] { w.requestStop(); });
    w.start();
    w.join();
    // Exactly one: the device was corrected within the bound, and the correction was good enough
    // not to be repeated.
    EXPECT_EQ(dev.writes(), 1) << "corrected within " << bound / kSecond << " s";
    EXPECT_LT(std::llabs(dev.state.clockSetAtUs % kMinute - 20'000), 2'000);
  }
}

TEST_F(SimulatedWorker, AfterAPowerCutClockAndSettingsAreBackWithinAPollAndAMinute) {
  const char wanted[] = {'G', 'Q', 'T', 'W', 0x07, 0x00, 0x21, 0x30, 0x50, 0x54, 0x4C, 0x50};
  // The length is given because the bytes hold a 0x00, at which a string made from the pointer
  // alone would end.
  dir_.write("wanted.dat", std::string(wanted, sizeof wanted));
  // The device begins with the wanted settings and a clock 1 s off, so nothing needs writing
  // before the cut.
  device_.state.settings = {0x07, 0x00, 0x21, 0x30, 0x50, 0x54, 0x4C, 0x50};
  device_.showTime(kSecond);
  const int64_t cut = start() + 10 * kMinute + 17 * kSecond;
  // The power goes: the device comes back at midnight with its settings lost.
  clocks_.at(cut, [&] { device_.state.cutPower(0, clocks_.trueRealUs(cut)); });
  std::vector<int> writesBefore;
  // A second before the cut the count must still be 0, so the two writes at the end belong to the
  // recovery.
  clocks_.at(cut - kSecond, [&] { writesBefore.push_back(device_.writes()); });
  run(config("poll_seconds = 5\nsettings = \"wanted.dat\"\n"), 20 * kMinute);
  EXPECT_EQ(writesBefore, std::vector<int>{0});
  EXPECT_EQ(device_.writes(), 2) << "the settings and the clock, once each";
  EXPECT_EQ(device_.state.settings, (std::array<uint8_t, 8>{0x07, 0x00, 0x21, 0x30, 0x50, 0x54, 0x4C, 0x50}));
  ASSERT_GE(device_.state.clockSetAtUs, clocks_.trueRealUs(cut));
  // Up to 5 s until the next poll notices, up to a minute until the boundary the clock is set on,
  // and 2 s for the exchanges: 67 s in all.
  EXPECT_LE(device_.state.clockSetAtUs - clocks_.trueRealUs(cut), 5 * kSecond + kMinute + 2 * kSecond);
  EXPECT_LT(std::llabs(deviceOffsetUs()), 3 * kSecond);
  const std::string log = logText();
  EXPECT_NE(log.find("<4>dev: beállítások feltöltve: 06 30 22 00 52 56 4A 4E -> 07 00 21 30 50 54 4C 50"),
            std::string::npos)
      << log;
  // The old time in the message begins with 00:0, since the device had restarted from midnight and
  // was set within its first ten minutes.
  EXPECT_NE(log.find("<4>dev: óra beállítva: 00:0"), std::string::npos) << log;
}

}  // namespace
}  // namespace servicetest
