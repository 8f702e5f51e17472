// The signals that end the program or have it read its configuration again: SIGINT,
// SIGTERM and SIGHUP. From the constructor on they are blocked in the constructing
// thread and in every thread it starts afterwards, and read from a descriptor by the
// thread that waits for them: no handler runs, so no thread is interrupted at a random
// point and no flag is shared with a handler. Create it before the first thread starts;
// one at a time in a process. The commands and the service wait on it themselves; the
// full-screen program hands it to its terminal (Terminal::watchStop), whose waits then
// end on a stop as on a key, and ends with endBySignal once everything is torn down.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/terminal.h"

namespace platform {

enum class SignalEvent : uint8_t { None, Stop, Reload };

class Signals final : public KeyProbe {
 public:
  // What SIGHUP asks: a command stops on it, the service reads its configuration again.
  enum class HangUp : uint8_t { Stops, Reloads };

  // SIGPIPE is ignored while it lives, so a closed output cannot end the program
  // mid-exchange.
  explicit Signals(HangUp hangUp);
  // Unblocks the signals again; those that came and were not read are dropped.
  ~Signals() override;
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // Waits at most timeoutUs (< 0: without a bound) for a signal; a stop wins over a
  // reload. Each reload is told once; a stop stays told.
  SignalEvent wait(int64_t timeoutUs);
  // The first stop signal's number once one came, else 0.
  int stopSignal();

  // As a keyboard (the driver's and the network line's waits): a stop signal is a key
  // that stays waiting for the rest of the run, and nothing can take it back.
  bool keyWaiting() override { return stopSignal() != 0; }
  bool discardKey() override { return false; }
  // Readable when a signal has come, and for good once a stop has.
  int pollFd() const override;

 private:
  struct System;
  void take();  // what has come, without waiting

  HangUp hangUp_;
  std::unique_ptr<System> system_;
  int stop_ = 0;
  int reloads_ = 0;  // come but not told yet
};

// Ends the program as the signal's default action does (killed by it, so a parent sees
// the signal), even where the signal was ignored or is blocked; where that cannot be,
// exit status 128 + signal.
[[noreturn]] void endBySignal(int signal);

}  // namespace platform
