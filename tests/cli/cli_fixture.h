// Runs the command line's jobs in this process against the device simulator on a pty,
// in a fresh temporary working directory, with the PC's local time under the test's
// control.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "common/temp_dir.h"
#include "platform/clock.h"
#include "platform/serial_posix.h"
#include "platform/signals.h"
#include "tools/sim_process.h"

namespace clitest {

// The PC's local time as the test sets it; the monotonic clock is the real one, which
// the driver's waits on the real line need.
class PcClock final : public platform::Clock {
 public:
  void set(int year, int month, int day, int hour, int minute) {
    t_ = platform::LocalTime{year, month, day, 0, hour, minute, 0, 0};
  }
  platform::LocalTime localTime() const override { return t_; }
  int64_t monotonicUs() const override { return real_.monotonicUs(); }

 private:
  platform::LocalTime t_{2024, 9, 19, 4, 12, 30, 0, 0};
  platform::SystemClock real_;
};

struct Result {
  int code = -1;
  std::string out, err;
};

// Captures what a command writes to a stream.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string take() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
  }
  ~CliTest() override { std::filesystem::current_path(previousDir_); }

  // A simulator on com2 at 1200 baud 8E2 with its clock standing at `clock`.
  simtest::Simulator& startSimulator(std::vector<std::string> args = {}, const std::string& clock = "12:30") {
    args.insert(args.begin(), {"--port", "2", "--frozen-clock", "--clock", clock, "--seed", "7"});
    sim_.reset();
    sim_ = std::make_unique<simtest::Simulator>(dir_.path, args);
    sim_->waitReady();
    return *sim_;
  }

  // `lumvera ARGS...` in this process: the same parsing and commands as the program.
  Result run(std::vector<std::string> args) { return runOn(std::move(args), clock_, opener_); }

  // The same with the clocks and COM ports given.
  Result runOn(std::vector<std::string> args, const platform::Clock& clock, platform::SerialOpener& ports) {
    args.insert(args.begin(), "lumvera");
    cli::Parsed parsed = cli::parseArguments(args);
    Result r;
    if (!parsed.error.empty()) {
      r.code = cli::kUsage;
      r.err = parsed.error;
      return r;
    }
    Capture out, err;
    platform::Signals stop(platform::Signals::HangUp::Stops);
    cli::Context context{clock, ports, stop, out.file(), err.file()};
    r.code = cli::run(parsed.options, context);
    r.out = out.take();
    r.err = err.take();
    return r;
  }

  // Every file of the working directory but the simulator's own, with its contents.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> m;
    for (const std::string& name : dir_.names()) {
      if (name == "sim.log" || name.rfind("com", 0) == 0 || name.rfind(".com", 0) == 0) continue;
      m[name] = std::filesystem::is_directory(dir_ / name) ? "<dir>" : dir_.read(name);
    }
    return m;
  }

  TempDir dir_;
  std::filesystem::path previousDir_;
  PcClock clock_;
  // COM1..COM4 in the working directory only: never the machine's own ports.
  platform::PosixSerialOpener opener_{".", false};
  std::unique_ptr<simtest::Simulator> sim_;
};

}  // namespace clitest
