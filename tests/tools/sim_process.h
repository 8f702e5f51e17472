// Runs the built device simulator in a fresh temporary directory, and the driver on
// the real serial line against it. Used by the device and the tool tests.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "device/driver.h"
#include "platform/clock.h"
#include "platform/serial_posix.h"
#include "platform/terminal.h"

extern char** environ;

namespace simtest {

inline std::string simulatorPath() { return LUMVERA_BINARY_DIR "/tools/mikrogep-sim/mikrogep-sim"; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One simulator process. Its standard output (the ready lines) comes through a pipe;
// its log goes to dir/sim.log.
class Simulator {
 public:
  Simulator(const std::string& dir, std::vector<std::string> args) : dir_(dir) {
    std::vector<std::string> all = {simulatorPath(), "--dir", dir, "--log", dir + "/sim.log"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    out_ = out[0];
  }
  ~Simulator() {
    stop(SIGTERM);
    if (out_ >= 0) close(out_);
  }

  // The next line on its standard output ("" when it ended or after the safety bound).
  std::string nextLine() {
    std::string line;
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 20'000) <= 0) return {};
      char b[256];
      ssize_t n = read(out_, b, sizeof b);
      if (n <= 0) return {};
      buffer_.append(b, static_cast<size_t>(n));
    }
  }
  // Everything it writes to its standard output until it ends.
  std::string readAll() {
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      char b[4096];
      ssize_t n = poll(&p, 1, 20'000) > 0 ? read(out_, b, sizeof b) : 0;
      if (n <= 0) break;
      buffer_.append(b, static_cast<size_t>(n));
    }
    std::string all;
    all.swap(buffer_);
    return all;
  }
  // Waits for the ready line; the slave it names.
  std::string waitReady() {
    std::string line = nextLine();
    size_t arrow = line.find(" -> ");
    EXPECT_EQ(line.rfind("ready com", 0), 0u) << "simulator said: " << line << "\n" << log();
    return arrow == std::string::npos ? std::string() : line.substr(arrow + 4);
  }
  // Sends sig and waits for it to end; its exit status.
  int stop(int sig) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }
  std::string log() const { return readFile(dir_ + "/sim.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  std::string buffer_;
};

// Keys through a pipe: a written byte is a waiting key; its read end is what the
// driver polls beside the serial line.
class PipeKeys final : public platform::KeyProbe {
 public:
  PipeKeys() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeKeys() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void press() { [[maybe_unused]] ssize_t n = write(fds_[1], "k", 1); }
  bool keyWaiting() override {
    pollfd p{fds_[0], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  bool discardKey() override {
    char c;
    return read(fds_[0], &c, 1) == 1;
  }
  int pollFd() const override { return fds_[0]; }

 private:
  int fds_[2];
};

// The driver on the POSIX serial line, ports looked up in the test's directory only.
class SerialSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    driverDetach();
    driverAttach(opener_, keys_, clock_);
  }
  void TearDown() override { driverDetach(); }

  // Starts a simulator on com2 (ending the one before) and programs a fresh driver for
  // it at 1200 baud, 8E2.
  Simulator& start(std::vector<std::string> args, int speedIndex = 1, int formatIndex = 3) {
    args.insert(args.begin(), {"--port", "2", "--frozen-clock", "--clock", "12:30", "--seed", "7"});
    driverDetach();
    driverAttach(opener_, keys_, clock_);
    sim_.reset();
    sim_ = std::make_unique<Simulator>(dir_.path, args);
    pty_ = sim_->waitReady();
    port(1);
    sebes(speedIndex);
    format(formatIndex);
    setmodem();
    EXPECT_EQ(driverPortError(), "");
    return *sim_;
  }

  TempDir dir_;
  platform::PosixSerialOpener opener_{dir_.path, false};
  PipeKeys keys_;
  platform::SystemClock clock_;
  std::unique_ptr<Simulator> sim_;
  std::string pty_;  // the slave the simulator published
};

}  // namespace simtest
