// A thermostat in this process on simulated time: the simulator's device model behind a
// serial line whose bytes take their character time on the wire each way, so that a
// worker runs hours of polls in no time and the frame's line time counts as on a cable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "device/driver.h"
#include "mikrogep-sim/sim_device.h"
#include "platform/clock.h"
#include "platform/serial_line.h"

namespace servicetest {

struct SimulatedDevice {
  explicit SimulatedDevice(platform::SimulatedClockPair& c, const sim::DeviceConfig& config = {})
      : clocks(c), line(config.line), device(config, state, [this](const std::string& l) { log.push_back(l); }) {}

  // Its clock shows the PC's local time off by offsetUs (true time: steps of the PC's
  // real-time clock do not move it), running fast by driftPpm.
  void showTime(int64_t offsetUs, int64_t driftPpm = 0) {
    const int64_t now = clocks.trueRealUs(clocks.monotonicUs());
    const int64_t seconds = now / 1'000'000;
    const platform::LocalTime t = platform::localTimeOf(seconds);
    const int64_t usOfDay = (t.hour * 3600LL + t.minute * 60 + t.second) * 1'000'000 + now % 1'000'000;
    state.driftPpm = driftPpm;
    state.showTime(usOfDay + offsetUs, now);
  }
  int count(const std::string& start) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.rfind(start, 0) == 0 && l.find("ignored") == std::string::npos;
    }));
  }
  int writes() const { return count("rx 0C"); }

  platform::SimulatedClockPair& clocks;
  const platform::LineSettings line;
  sim::SimState state;
  std::vector<std::string> log;
  sim::SimDevice device;
};

class SimulatedLine final : public platform::SerialLine {
 public:
  explicit SimulatedLine(SimulatedDevice& d) : d_(d) {}

  bool configure(const platform::LineSettings& settings) override {
    settings_ = settings;
    charUs_ = characterBits(settings) * 1'000'000LL / settings.baud;
    rx_.clear();
    return true;
  }
  platform::IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override {
    pump();
    for (size_t i = 0; i < n; ++i) {
      txFree_ = std::max(now(), txFree_) + charUs_;
      tx_.push_back({txFree_, bytes[i]});
    }
    moved = n;
    return platform::IoResult::Ok;
  }
  platform::IoResult read(uint8_t* bytes, size_t n, size_t& moved) override {
    pump();
    moved = 0;
    while (moved < n && !rx_.empty() && rx_.front().at <= now()) {
      bytes[moved++] = rx_.front().byte;
      rx_.pop_front();
    }
    return moved ? platform::IoResult::Ok : platform::IoResult::WouldBlock;
  }
  platform::WaitResult waitReadable(int64_t timeoutUs, int) override {
    const int64_t until = now() + timeoutUs;
    for (;;) {
      pump();
      if (!rx_.empty() && rx_.front().at <= now()) return platform::WaitResult::Ready;
      const int64_t next = nextEvent();
      if (next > until) {
        d_.clocks.sleepUntil(until);
        pump();
        return !rx_.empty() && rx_.front().at <= now() ? platform::WaitResult::Ready : platform::WaitResult::Timeout;
      }
      d_.clocks.sleepUntil(next);
    }
  }
  platform::WaitResult waitWritable(int64_t) override { return platform::WaitResult::Ready; }
  void flushInput() override {
    pump();
    while (!rx_.empty() && rx_.front().at <= now()) rx_.pop_front();
  }
  void pause(int64_t timeoutUs) override {
    d_.clocks.sleepUntil(now() + timeoutUs);
    pump();
  }
  platform::WaitResult gather(int64_t timeoutUs, int) override {
    pause(timeoutUs);
    return platform::WaitResult::Timeout;
  }
  const platform::SerialFault& fault() const override { return fault_; }

 private:
  struct Byte {
    int64_t at;  // when it has arrived at the other end
    uint8_t byte;
  };
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  int64_t now() const { return d_.clocks.monotonicUs(); }
  int64_t nextEvent() const {
    const int64_t wake = d_.device.nextWakeUs();
    int64_t next = wake < 0 ? kNever : wake;
    if (!tx_.empty()) next = std::min(next, tx_.front().at);
    if (!rx_.empty()) next = std::min(next, rx_.front().at);
    return next;
  }
  // Delivers, in time order, what reached the device and what it sent up to now.
  void pump() {
    for (;;) {
      const int64_t in = tx_.empty() ? kNever : tx_.front().at;
      const int64_t wake = d_.device.nextWakeUs() < 0 ? kNever : d_.device.nextWakeUs();
      const int64_t t = std::min(in, wake);
      if (t > now()) return;
      if (in <= wake) {
        d_.device.receive(tx_.front().byte, in, d_.clocks.trueRealUs(in), settings_ == d_.line);
        tx_.pop_front();
        continue;
      }
      d_.device.expire(t);
      sim::Output out;
      while (d_.device.due(t, out)) {
        if (out.hangup) continue;
        rxFree_ = std::max(out.atUs, rxFree_) + charUs_;
        rx_.push_back({rxFree_, out.byte});
      }
    }
  }

  SimulatedDevice& d_;
  platform::LineSettings settings_;
  int64_t charUs_ = 0;
  int64_t txFree_ = 0, rxFree_ = 0;
  std::deque<Byte> tx_, rx_;
  platform::SerialFault fault_;
};

// Opens the simulated device's line, or fails as a missing port while `missing`.
class SimulatedOpener final : public platform::SerialOpener {
 public:
  explicit SimulatedOpener(SimulatedDevice& d) : d_(d) {}
  std::unique_ptr<platform::SerialLine> open(int portIndex, platform::SerialFault& fault) override {
    ++opens;
    fault = {};
    fault.port = platform::comName(portIndex);
    if (missing) {
      fault.error = platform::ErrorCode::Missing;
      return nullptr;
    }
    return std::make_unique<SimulatedLine>(d_);
  }
  bool missing = false;
  int opens = 0;

 private:
  SimulatedDevice& d_;
};

}  // namespace servicetest
