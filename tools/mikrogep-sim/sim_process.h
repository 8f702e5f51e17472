// The simulator as a child process, for the tests and the benchmarks that drive the
// real serial line against it: its standard output (the ready lines) through a pipe,
// its frame log in dir/sim.log.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class SimulatorProcess {
 public:
  SimulatorProcess(const std::string& program, const std::string& dir, std::vector<std::string> args) : dir_(dir) {
    std::vector<std::string> all = {program, "--dir", dir, "--log", dir + "/sim.log"};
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
  ~SimulatorProcess() {
    stop(SIGTERM);
    if (out_ >= 0) close(out_);
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // The next line on its standard output ("" when it ended or after the safety bound).
  std::string nextLine() {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!readSome()) return {};
    }
  }
  // Everything it writes to its standard output until it ends.
  std::string readAll() {
    while (readSome()) {
    }
    std::string all;
    all.swap(buffer_);
    return all;
  }
  // Sends sig and goes on.
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // Sends sig and waits for it to end; its exit status.
  int stop(int sig) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }
  std::string log() const {
    std::ifstream in(dir_ + "/sim.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  bool readSome() {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 20'000) <= 0) return false;
    char b[4096];
    ssize_t n = read(out_, b, sizeof b);
    if (n <= 0) return false;
    buffer_.append(b, static_cast<size_t>(n));
    return true;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  std::string buffer_;
};
