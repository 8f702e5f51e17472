// The real Mosquitto broker (Debian's) as a child process for the tests and benchmarks of
// the MQTT bridge: it listens on 127.0.0.1 at a free port, with its configuration,
// persistence and log in the given directory, and is stopped by its process id.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "local-servers/loopback_port.h"

class MosquittoProcess {
 public:
  struct Options {
    std::string passwordFile;       // set: only its users may connect
    std::string certFile, keyFile;  // set: TLS only
    std::string aclFile;            // set: only what it allows
  };

  MosquittoProcess(const std::string& dir, Options options = {})
      : dir_(dir), options_(std::move(options)), port_(loopback::unusedPort()) {
    // A port free a moment ago may be taken by another test's server by now: another one.
    for (int tries = 1; !start() && pid_ <= 0 && tries < 5; ++tries) port_ = loopback::unusedPort();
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
          << "set_tcp_nodelay true\n"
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
      if (!options_.aclFile.empty()) out << "acl_file " << options_.aclFile << "\n";
      if (!options_.certFile.empty())
        out << "certfile " << options_.certFile << "\nkeyfile " << options_.keyFile << "\n";
    }
    return loopback::startServer({"/usr/sbin/mosquitto", "-c", config}, dir_ + "/mosquitto.out", port_, pid_);
  }

  // SIGTERM: the broker saves its sessions and retained messages, then ends.
  void stop() { loopback::stopServer(pid_); }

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
