// Runs the built device simulator in a fresh temporary directory, and the driver on
// the real serial line against it. Used by the device and the tool tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/pipe_keys.h"
#include "common/temp_dir.h"
#include "device/driver.h"
#include "mikrogep-sim/sim_process.h"
#include "platform/clock.h"
#include "platform/serial_posix.h"
#include "platform/terminal.h"

namespace simtest {

inline std::string simulatorPath() { return LUMVERA_BINARY_DIR "/tools/mikrogep-sim/mikrogep-sim"; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The built simulator in dir, with waitReady checking its ready line.
class Simulator : public SimulatorProcess {
 public:
  Simulator(const std::string& dir, std::vector<std::string> args)
      : SimulatorProcess(simulatorPath(), dir, std::move(args)) {}
  // Waits for the ready line; the slave it names.
  std::string waitReady() {
    std::string line = nextLine();
    size_t arrow = line.find(" -> ");
    EXPECT_EQ(line.rfind("ready com", 0), 0u) << "simulator said: " << line << "\n" << log();
    return arrow == std::string::npos ? std::string() : line.substr(arrow + 4);
  }
};

using ::PipeKeys;

// The driver on the POSIX serial line, ports looked up in the test's directory only.
class SerialSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    attach();
  }
  void TearDown() override { driver_.reset(); }

  // A fresh driver (the one before closed first, which gives up its port).
  void attach() {
    driver_.reset();
    driver_.emplace(opener_, keys_, clock_);
  }
  device::Driver& driver() { return *driver_; }

  // Starts a simulator on com2 (ending the one before), its clock standing at 12:30,
  // and programs a fresh driver for it at 1200 baud, 8E2.
  Simulator& start(std::vector<std::string> args, int speedIndex = 1, int formatIndex = 3) {
    args.insert(args.begin(), {"--frozen-clock", "--clock", "12:30"});
    return startWithOwnClock(std::move(args), speedIndex, formatIndex);
  }
  // The same, with the clock as args set it (by default the host's, running).
  Simulator& startWithOwnClock(std::vector<std::string> args, int speedIndex = 1, int formatIndex = 3) {
    args.insert(args.begin(), {"--port", "2", "--seed", "7"});
    attach();
    sim_.reset();
    sim_ = std::make_unique<Simulator>(dir_.path, args);
    pty_ = sim_->waitReady();
    driver().port(1);
    driver().sebes(speedIndex);
    driver().format(formatIndex);
    driver().setmodem();
    EXPECT_EQ(driver().portError(), "");
    return *sim_;
  }

  TempDir dir_;
  platform::PosixSerialOpener opener_{dir_.path, false};
  PipeKeys keys_;
  platform::SystemClock clock_;
  std::unique_ptr<Simulator> sim_;
  std::string pty_;  // the slave the simulator published
  std::optional<device::Driver> driver_;
};

}  // namespace simtest
