#include "platform/daemon/service_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace platform {
namespace {

// A status line is one line: a line break would start another assignment.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

ServiceNotifier::ServiceNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  listening_ = socket != nullptr && *socket != 0;
  uint64_t us = 0;
  // Only when the manager asked this very process (WATCHDOG_PID, when set, is ours).
  if (listening_ && sd_watchdog_enabled(0, &us) > 0) watchdogUs_ = static_cast<int64_t>(us);
}

void ServiceNotifier::send(const std::string& message) {
  if (listening_) sd_notify(0, message.c_str());
}

void ServiceNotifier::ready(const std::string& line) {
  lastStatus_ = oneLine(line);
  send("READY=1\nSTATUS=" + lastStatus_);
}

void ServiceNotifier::alive() { send("WATCHDOG=1"); }

void ServiceNotifier::status(const std::string& line) {
  std::string text = oneLine(line);
  if (text == lastStatus_) return;
  lastStatus_ = text;
  send("STATUS=" + text);
}

void ServiceNotifier::stopping() { send("STOPPING=1"); }

}  // namespace platform
