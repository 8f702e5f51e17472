// The thermostat's side of the protocol, as a state machine over received bytes and
// time. It decides what to send and when; the program around it moves the bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/serial_line.h"
#include "sim_state.h"

namespace sim {

enum class Fault : uint8_t {
  None,
  Silent,
  Garbage,
  Badsum,
  Noack,
  Wrongack,
  Slow,
  ShortFrame,
  Hangup,
  Misstore,  // an upload is acknowledged, but one settings byte is kept wrong
  Flood,     // noise without a pause for longer than a handshake waits
};

// "silent", "short", ... to a fault; false when the name is unknown.
bool parseFault(const std::string& name, Fault& fault);
const char* faultName(Fault f);

struct FaultPlan {
  std::vector<Fault> kinds;  // one of them, chosen at random, hits a faulty exchange
  double rate = -1;          // chance that an exchange is faulty; < 0: not set
  int every = 0;             // every Nth exchange is faulty; 0: not set
  // Neither rate nor every: every exchange is faulty.
};

struct DeviceConfig {
  platform::LineSettings line{1200, 2, platform::Parity::Even};
  bool pace = false;  // one character time per byte sent
  int slowMs = 300;   // the answer delay of the slow fault
  FaultPlan faults;
  uint32_t seed = 1;
};

struct Output {
  int64_t atUs;
  bool hangup;  // hang up the line instead of sending
  uint8_t byte;
};

class SimDevice {
 public:
  using Log = std::function<void(const std::string&)>;
  SimDevice(const DeviceConfig& config, SimState& state, Log log);

  // A byte from the client at nowUs (monotonic) and nowEpochUs (wall clock, microseconds
  // since the epoch: what the device's clock runs by). lineMatches:
  // the client's line is set as ours (false: we only see noise).
  void receive(uint8_t byte, int64_t nowUs, int64_t nowEpochUs, bool lineMatches);
  // Drops a half-received frame once the client has been quiet for a while.
  void expire(int64_t nowUs);
  // The next output whose time has come.
  bool due(int64_t nowUs, Output& out);
  // When receive/expire/due want to run next; -1: only when a byte comes.
  int64_t nextWakeUs() const;
  // True once after an upload changed the state.
  bool takeStateChanged();
  // After a hang-up: nothing half done, nothing pending.
  void reset();

  int exchanges() const { return exchanges_; }

 private:
  Fault chooseFault();
  void answerRead(int64_t nowUs, int64_t nowEpochUs, Fault fault, bool lineMatches);
  void answerWrite(int64_t nowUs, Fault fault, bool lineMatches);
  void takeFrameByte(uint8_t byte, int64_t nowUs, int64_t nowEpochUs, bool lineMatches);
  void schedule(const std::vector<uint8_t>& bytes, int64_t startUs, bool hangupAfter);
  std::vector<uint8_t> garbage(int n);
  void flood(int64_t nowUs);
  void apply(const std::vector<uint8_t>& frame, int64_t nowEpochUs);

  DeviceConfig config_;
  SimState& state_;
  Log log_;
  std::mt19937 random_;
  int64_t charUs_;

  std::deque<Output> out_;
  bool receiving_ = false;  // echoed 0x0C, collecting the frame
  bool frameNoisy_ = false;
  Fault frameFault_ = Fault::None;
  std::vector<uint8_t> frame_;
  int64_t lastRxUs_ = 0;
  bool changed_ = false;
  int exchanges_ = 0;
};

// Speed and stop bits the pty's termios are set to; a pty keeps no parity to compare.
bool lineSettingsMatch(int fd, const platform::LineSettings& ours);

}  // namespace sim
