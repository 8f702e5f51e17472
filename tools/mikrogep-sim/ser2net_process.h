// The real ser2net (Debian's, 4.x) as a child process for the tests and benchmarks of the
// network serial lines: it serves one serial device (the simulator's pty) on 127.0.0.1
// at a free port, RFC 2217 or raw TCP, with its configuration in the given directory.
// Stopped by its process id.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "local-servers/loopback_port.h"

extern char** environ;

class Ser2netProcess {
 public:
  // device: the serial device to serve; line: ser2net's start-up settings ("1200e82").
  Ser2netProcess(const std::string& dir, const std::string& device, bool rfc2217, const std::string& line = "1200e82")
      : dir_(dir), device_(device), rfc2217_(rfc2217), line_(line), port_(unusedPort()) {
    // A port free a moment ago may be taken by another test's server by now: another one.
    for (int tries = 1; !start() && pid_ <= 0 && tries < 5; ++tries) port_ = unusedPort();
  }
  ~Ser2netProcess() { stop(); }
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  int port() const { return port_; }
  std::string url() const {
    return std::string(rfc2217_ ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(port_);
  }
  bool running() const { return pid_ > 0; }

  // Starts it (again, on the same port); true once it listens.
  bool start() {
    if (pid_ > 0 || port_ <= 0) return pid_ > 0;
    const std::string config = dir_ + "/ser2net.yaml";
    {
      std::ofstream out(config);
      out << "connection: &lumvera\n"
          << "    accepter: " << (rfc2217_ ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port_ << "\n"
          << "    connector: serialdev," << device_ << "," << line_ << ",local\n"
          << "    options:\n"
          << "        kickolduser: true\n"
          // Hand each byte on at once rather than waiting for more of a burst.
          << "        chardelay: false\n";
    }
    const std::string pidFile = dir_ + "/ser2net.pid";
    loopback::startServer({"/usr/sbin/ser2net", "-n", "-u", "-c", config, "-P", pidFile}, dir_ + "/ser2net.log", port_,
                          pid_);
    return pid_ > 0;
  }

  void stop() { loopback::stopServer(pid_); }

  static int unusedPort() { return loopback::unusedPort(); }

  // Whether it has the served device open. It closes the device a few milliseconds after
  // its client went away: until then it reads what the device sends, and a program that
  // opens the device directly in that time loses those bytes to it.
  bool holdsDevice() const {
    char target[PATH_MAX];
    return pid_ > 0 && realpath(device_.c_str(), target) && loopback::holdsOpen(pid_, target);
  }

  std::string log() const {
    std::ifstream in(dir_ + "/ser2net.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static bool listening(int port) { return loopback::listening(port); }
  std::string dir_, device_;
  bool rfc2217_;
  std::string line_;
  int port_;
  pid_t pid_ = -1;
};
