// `lumvera serve --config FILE` as a child process for the tests and benchmarks of the
// service and its bridge: its log in a file, stopped by SIGTERM to its process id.
#pragma once

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "local-servers/child_process.h"

// `lumvera serve --config FILE` with its log in a file; stopped by SIGTERM.
class ServeProcess {
 public:
  ServeProcess(const std::string& program, const std::string& config, const std::string& logPath) : logPath_(logPath) {
    local::Spawn how;
    how.out = how.err = logPath;
    how.append = true;
    pid_ = local::spawn({program, "serve", "--config", config, "--log-level", "debug"}, how);
  }
  ~ServeProcess() { stop(); }
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit code after SIGTERM (or of its own end).
  int stop() {
    if (pid_ > 0) code_ = local::stop(pid_);
    return code_;
  }
  // Waits for its own end; the exit code, or -1 while it runs on after the bound.
  int waitExit(std::chrono::seconds bound = std::chrono::seconds(20)) {
    if (pid_ > 0) code_ = local::waitExit(pid_, bound);
    return pid_ > 0 ? -1 : code_;
  }
  std::string log() const {
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  pid_t pid() const { return pid_; }
  // Waits until the log holds `part` (at least `times` times).
  bool waitForLog(const std::string& part, int times = 1, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const std::string text = log();
      int n = 0;
      for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
      if (n >= times) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string logPath_;
  pid_t pid_ = -1;
  int code_ = -1;
};
