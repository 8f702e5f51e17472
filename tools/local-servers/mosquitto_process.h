// The real Mosquitto broker (Debian's) as a child process for the tests and benchmarks of
// the MQTT bridge: it listens on 127.0.0.1 at a free port, with its configuration,
// persistence and log in the given directory, and is stopped by its process id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "local-servers/loopback_port.h"

extern char** environ;

class MosquittoProcess {
 public:
  struct Options {
    std::string passwordFile;  // set: only its users may connect
    std::string certFile, keyFile;  // set: TLS only
  };

  MosquittoProcess(const std::string& dir, Options options = {})
      : dir_(dir), options_(std::move(options)), port_(loopback::unusedPort()) {
    start();
  }
  ~MosquittoProcess() { stop(); }
  MosquittoProcess(const MosquittoProcess&) = delete;
  MosquittoProcess& operator=(const MosquittoProcess&) = delete;

  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  std::string url() const {
    return std::string(options_.certFile.empty() ? "mqtt" : "mqtts") + "://127.0.0.1:" + std::to_string(port_);
  }

  // Starts it (again, on the same port, with the sessions and retained messages it kept);
  // true once it listens.
  bool start() {
    if (pid_ > 0 || port_ <= 0) return pid_ > 0;
    const std::string config = dir_ + "/mosquitto.conf";
    {
      std::ofstream out(config);
      // Run as root (a test under root), it would become the mosquitto user, who cannot
      // write into the test's directory; as anyone else the line does nothing.
      out << "user root\n"
          << "listener " << port_ << " 127.0.0.1\n"
          << "persistence true\n"
          << "persistence_location " << dir_ << "/\n"
          << "log_dest file " << dir_ << "/mosquitto.log\n"
          << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
          << "connection_messages true\n";
      if (options_.passwordFile.empty()) {
        out << "allow_anonymous true\n";
      } else {
        out << "allow_anonymous false\npassword_file " << options_.passwordFile << "\n";
      }
      if (!options_.certFile.empty())
        out << "certfile " << options_.certFile << "\nkeyfile " << options_.keyFile << "\n";
    }
    std::string program = "/usr/sbin/mosquitto";
    std::vector<std::string> args = {program, "-c", config};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = dir_ + "/mosquitto.out";
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ <= 0) return false;
    for (int i = 0; i < 1000; ++i) {
      if (loopback::listening(port_)) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      timespec ts{0, 10'000'000};
      nanosleep(&ts, nullptr);
    }
    return false;
  }

  // SIGTERM: the broker saves its sessions and retained messages, then ends.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string log() const {
    std::ifstream in(dir_ + "/mosquitto.log");
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::ifstream err(dir_ + "/mosquitto.out");
    return text + std::string(std::istreambuf_iterator<char>(err), {});
  }

 private:
  std::string dir_;
  Options options_;
  int port_;
  pid_t pid_ = -1;
};
