// Child processes for the tests and benchmarks: a program started with its standard
// input from /dev/null and its output in files or pipes, in the working directory and
// environment the caller chooses, and its end awaited with or without a bound. The
// local servers (the broker, ser2net, `lumvera serve`) and every test or benchmark
// that runs a program start it here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace local {

// How a child is started.
struct Spawn {
  std::string out = "/dev/null";  // standard output
  std::string err = "/dev/null";  // standard error; the same file as out: both in it
  int outFd = -1, errFd = -1;     // instead of the files: these descriptors (a pipe's end)
  bool append = false;            // append to the files rather than start them empty
  std::string dir;                // working directory; empty: the caller's
  std::vector<std::string> env;   // the whole environment; empty: the caller's
  bool ownSession = false;        // a session of its own, as a service manager starts it
};

// Starts args (the first is the program's path); its process id, or -1.
inline pid_t spawn(std::vector<std::string> args, const Spawn& how = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = how.env;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int flags = O_WRONLY | O_CREAT | (how.append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (how.outFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, how.outFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, how.out.c_str(), flags, 0644);
  if (how.errFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, how.errFd, 2);
  else if (how.outFd < 0 && how.err == how.out)
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, how.err.c_str(), flags, 0644);
  if (!how.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, how.dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (how.ownSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), how.env.empty() ? environ : envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// A wait status as a shell reports it: the exit code, or 128 + the signal's number.
inline int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Waits for the child's end: its exit code, and pid is -1 then. With a bound, -1 while
// it runs on after it (pid kept).
inline int waitExit(pid_t& pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  pid = -1;
  return exitCode(status);
}
inline int waitExit(pid_t& pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return exitCode(status);
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The signal (SIGTERM: a clean stop; SIGKILL: at once) and the child's end awaited:
// its exit code, or -1 when there was none to stop.
inline int stop(pid_t& pid, int signal = SIGTERM) {
  if (pid <= 0) return -1;
  kill(pid, signal);
  return waitExit(pid);
}

}  // namespace local
