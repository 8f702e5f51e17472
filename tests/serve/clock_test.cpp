// `lumvera serve` keeping a simulator's clock, as a process: a device just over half the
// tolerance ahead is corrected, and a step of the PC's clock under libfaketime (the
// monotonic clock untouched) leaves the polls at their interval.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/temp_dir.h"
#include "local-servers/serve_process.h"
#include "tools/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kProgram[] = LUMVERA_BINARY_DIR "/src/app/lumvera";
const char kFaketime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ServeClockTest : public ::testing::Test {
 protected:
  void startSimulator(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "2", "--seed", "7"});
    sim_ = std::make_unique<simtest::Simulator>(dir_.path, args);
    sim_->waitReady();
  }
  std::string config(const std::string& extra) {
    dir_.write("lumvera.toml", "[[device]]\nid = \"dev\"\nport = \"COM2\"\npoll_seconds = 5\n" + extra);
    return dir_ / "lumvera.toml";
  }
  TempDir dir_;
  std::unique_ptr<simtest::Simulator> sim_;
};

TEST_F(ServeClockTest, ADeviceSevenSecondsAheadIsSetWithinThreeMinutes) {
  startSimulator({"--clock-offset", "7"});
  const auto start = Clock::now();
  ServeProcess serve(kProgram, config("clock_tolerance_seconds = 10\n"), dir_ / "serve.log");
  ASSERT_TRUE(serve.waitForLog("<4>dev: óra beállítva", 1, std::chrono::seconds(180))) << serve.log();
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  std::printf("clock frame after %lld s\n", static_cast<long long>(took));
  EXPECT_EQ(count(sim_->log(), "rx 0C"), 1) << sim_->log();
}

TEST_F(ServeClockTest, WithThePcsClockSteppedBackAnHourPollsGoOnAtTheirInterval) {
  ASSERT_TRUE(std::filesystem::exists(kFaketime)) << "the faketime package is missing";
  startSimulator({});
  dir_.write("faketime.rc", "+0\n");
  // Only the service runs on the faked clock: the simulator and this test keep the
  // true time, so the device's clock does not move with the PC's.
  setenv("LD_PRELOAD", kFaketime, 1);
  setenv("FAKETIME_TIMESTAMP_FILE", (dir_ / "faketime.rc").c_str(), 1);
  setenv("FAKETIME_NO_CACHE", "1", 1);
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
  // An AddressSanitizer build wants its run time first among the libraries.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string sanitizerBefore = sanitizer ? sanitizer : "";
  setenv("ASAN_OPTIONS", (sanitizerBefore + ":verify_asan_link_order=0").c_str(), 1);
  ServeProcess serve(kProgram, config("clock_tolerance_seconds = 10\n"), dir_ / "serve.log");
  for (const char* name :
       {"LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE", "FAKETIME_DONT_FAKE_MONOTONIC"})
    unsetenv(name);
  if (sanitizerBefore.empty())
    unsetenv("ASAN_OPTIONS");
  else
    setenv("ASAN_OPTIONS", sanitizerBefore.c_str(), 1);
  const std::string polled = "<7>dev: lekérdezés: ok";
  ASSERT_TRUE(serve.waitForLog(polled, 2)) << serve.log();

  dir_.write("faketime.rc", "-3600\n");
  // The device, an hour ahead of the PC now, is set to the PC's time at the next
  // minute boundary; polling goes on every 5 s before and after that.
  ASSERT_TRUE(serve.waitForLog("<4>dev: óra beállítva", 1, std::chrono::seconds(90))) << serve.log();
  const int afterSet = count(serve.log(), polled);
  std::this_thread::sleep_for(std::chrono::seconds(16));
  const std::string log = serve.log();
  EXPECT_GE(count(log, polled) - afterSet, 3) << log;
  EXPECT_EQ(count(log, "<4>lumvera: a gép órája 3600."), 1) << log;
  EXPECT_EQ(count(log, "vissza ugrott"), 1) << log;
  EXPECT_EQ(serve.stop(), 0) << log;
}

}  // namespace
