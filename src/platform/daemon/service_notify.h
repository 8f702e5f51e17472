// Telling the service manager (systemd) about the service: ready, alive, and a one-line
// status. Without a manager listening (no NOTIFY_SOCKET) every call does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class ServiceNotifier {
 public:
  // Reads what the manager put in this process's environment.
  ServiceNotifier();

  // A manager listens for the calls below.
  bool listening() const { return listening_; }
  // The watchdog interval the manager asked for, in microseconds; 0: none.
  int64_t watchdogUs() const { return watchdogUs_; }

  // The service has started (READY=1), with its first status line.
  void ready(const std::string& status);
  // One watchdog ping (WATCHDOG=1).
  void alive();
  // The status line (STATUS=...); sent only when it differs from the one before.
  void status(const std::string& line);
  // The service is stopping (STOPPING=1).
  void stopping();

 private:
  void send(const std::string& message);

  bool listening_ = false;
  int64_t watchdogUs_ = 0;
  std::string lastStatus_;
};

}  // namespace platform
