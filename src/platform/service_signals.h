// The signals of a long-running service: SIGTERM and SIGINT ask it to stop, SIGHUP to
// read its configuration again. They are only noted; the main loop waits for them.
#pragma once

#include <cstdint>

namespace platform {

enum class ServiceSignal : uint8_t { None, Stop, Reload };

class ServiceSignals {
 public:
  // Catches the three signals for as long as it lives (one at a time in a process);
  // SIGPIPE is ignored.
  ServiceSignals();
  ~ServiceSignals();
  ServiceSignals(const ServiceSignals&) = delete;
  ServiceSignals& operator=(const ServiceSignals&) = delete;

  // Waits at most timeoutUs (< 0: without a bound) for a signal; a stop wins over a
  // reload. Each reload is told once; a stop stays told.
  ServiceSignal wait(int64_t timeoutUs);
  // The stop signal's number once one came, else 0.
  int stopSignal() const;
};

}  // namespace platform
