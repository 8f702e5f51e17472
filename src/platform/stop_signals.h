// The keyboard of a run without a terminal: no key is ever pressed, but SIGINT, SIGTERM
// and SIGHUP act as a waiting key, so the driver stops an exchange at once (its waits
// poll the descriptor below beside the serial line).
#pragma once

#include "platform/terminal.h"

namespace platform {

class StopSignals final : public KeyProbe {
 public:
  // Catches the three signals for as long as it lives (one at a time in a process);
  // SIGPIPE is ignored, so a closed output cannot end the program mid-exchange.
  StopSignals();
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A stop signal came: it stays "waiting" for the rest of the run.
  bool keyWaiting() override { return caught() != 0; }
  // Nothing can take a signal back.
  bool discardKey() override { return false; }
  int pollFd() const override;

  // The first stop signal caught, 0 while none.
  int caught() const;
};

}  // namespace platform
