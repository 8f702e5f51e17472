// Names that are there but are no regular files, for the readers of outside files: a
// FIFO without a writer and a terminal without input block a plain open or read for
// good, a directory cannot be read.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

class SpecialFile {
 public:
  enum Kind { Fifo, Terminal, Directory };
  static constexpr Kind kinds[] = {Fifo, Terminal, Directory};

  SpecialFile(const std::string& path, Kind kind) : path_(path), kind_(kind) {
    std::filesystem::remove_all(path);
    if (kind == Fifo) {
      mkfifo(path.c_str(), 0600);
    } else if (kind == Terminal) {
      // A pty slave, like /dev/tty: its master stays open, so the slave is alive.
      master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      grantpt(master_);
      unlockpt(master_);
      std::filesystem::create_symlink(ptsname(master_), path);
    } else {
      std::filesystem::create_directory(path);
    }
  }
  ~SpecialFile() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (master_ >= 0) close(master_);
  }
  SpecialFile(const SpecialFile&) = delete;
  SpecialFile& operator=(const SpecialFile&) = delete;

  const char* what() const { return kind_ == Fifo ? "FIFO" : kind_ == Terminal ? "terminal" : "directory"; }

 private:
  std::string path_;
  Kind kind_;
  int master_ = -1;
};

// Runs `check` in a child process: true when it returned true within a generous bound,
// false when it returned false or was still blocked then (the child is killed).
inline bool finishesWith(const std::function<bool()>& check) {
  pid_t pid = fork();
  if (pid == 0) _exit(check() ? 0 : 1);
  if (pid < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
