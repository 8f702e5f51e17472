// A scripted serial line, keyboard and device on the fake clock, for the driver and
// protocol tests. Time passes only when the driver waits or pauses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/driver.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"

namespace fake {

// Keys pressed at given times on the fake clock.
class Keys final : public platform::KeyProbe {
 public:
  explicit Keys(const platform::FakeClock& clock) : clock_(clock) {}
  void pressAt(int64_t us) { presses_.push_back(us); }
  void pressNow() { pressAt(clock_.monotonicUs()); }
  int waiting() const {
    int n = 0;
    for (int64_t t : presses_)
      if (t <= clock_.monotonicUs()) ++n;
    return n - discarded_;
  }
  // The first press still ahead of the clock after `after`, or -1.
  int64_t nextPressAfter(int64_t after) const {
    int64_t best = -1;
    for (int64_t t : presses_)
      if (t > after && (best < 0 || t < best)) best = t;
    return best;
  }
  int discarded() const { return discarded_; }
  void reset() {
    presses_.clear();
    discarded_ = 0;
  }

  bool keyWaiting() override { return waiting() > 0; }
  bool discardKey() override {
    if (waiting() <= 0) return false;
    ++discarded_;
    return true;
  }
  int pollFd() const override { return 7; }  // any value: the fake line knows the keys

 private:
  const platform::FakeClock& clock_;
  std::vector<int64_t> presses_;
  int discarded_ = 0;
};

struct Sent {
  int64_t atUs;
  uint8_t byte;
};

// The far end and the wire. The device callback sees every byte the driver hands out
// and may schedule answers with arrive().
class Line {
 public:
  Line(platform::FakeClock& clock, Keys& keys) : clock_(clock), keys_(keys) {}

  // Back to a fresh wire: nothing in flight, nothing recorded.
  void reset() {
    device = nullptr;
    transmitterStuck = false;
    goneAtUs = -1;
    floodUntilUs = -1;
    sent.clear();
    pauses.clear();
    gathers.clear();
    readCalls = writeCalls = 0;
    configured.clear();
    flushes = 0;
    incoming_.clear();
  }

  std::function<void(Line&, uint8_t)> device;
  bool transmitterStuck = false;
  int64_t goneAtUs = -1;  // from then on the line reports a hang-up
  // Until then a byte is always waiting (a babbling device): each read takes it, and
  // one character time passes as it came in.
  int64_t floodUntilUs = -1;
  uint8_t floodByte = 0x13;
  int64_t floodGapUs = 1'000;

  void arrive(uint8_t byte, int64_t delayUs = 0) {
    int64_t at = clock_.monotonicUs() + delayUs;
    auto pos = std::upper_bound(incoming_.begin(), incoming_.end(), at,
                                [](int64_t t, const Arrival& a) { return t < a.atUs; });
    incoming_.insert(pos, Arrival{at, byte});
  }
  // Bytes one after the other, `gapUs` apart, the first after `delayUs`.
  void arrive(const std::vector<uint8_t>& bytes, int64_t delayUs, int64_t gapUs) {
    for (size_t i = 0; i < bytes.size(); ++i) arrive(bytes[i], delayUs + gapUs * static_cast<int64_t>(i));
  }

  std::vector<uint8_t> sentBytes() const {
    std::vector<uint8_t> v;
    for (const Sent& s : sent) v.push_back(s.byte);
    return v;
  }

  std::vector<Sent> sent;
  std::vector<int64_t> pauses;   // lengths, in order
  std::vector<int64_t> gathers;  // lengths, in order
  int readCalls = 0, writeCalls = 0;
  std::vector<platform::LineSettings> configured;
  int flushes = 0;

  // SerialLine operations, forwarded by the handle the opener gives out.
  bool configure(const platform::LineSettings& s) {
    configured.push_back(s);
    return true;
  }
  platform::IoResult writeByte(uint8_t b) {
    if (gone()) return platform::IoResult::Gone;
    if (transmitterStuck) return platform::IoResult::WouldBlock;
    sent.push_back({clock_.monotonicUs(), b});
    if (device) device(*this, b);
    return platform::IoResult::Ok;
  }
  platform::IoResult readByte(uint8_t& b) {
    if (clock_.monotonicUs() < floodUntilUs) {
      b = floodByte;
      advanceTo(clock_.monotonicUs() + floodGapUs);
      return platform::IoResult::Ok;
    }
    if (!incoming_.empty() && incoming_.front().atUs <= clock_.monotonicUs()) {
      b = incoming_.front().byte;
      incoming_.pop_front();
      return platform::IoResult::Ok;
    }
    return gone() ? platform::IoResult::Gone : platform::IoResult::WouldBlock;
  }
  platform::WaitResult waitReadable(int64_t timeoutUs, int alsoFd) {
    const int64_t now = clock_.monotonicUs(), end = now + timeoutUs;
    int64_t byteAt = incoming_.empty() ? -1 : incoming_.front().atUs;
    int64_t keyAt = alsoFd >= 0 ? keys_.nextPressAfter(now) : -1;
    int64_t goneAt = goneAtUs >= 0 ? std::max(goneAtUs, now) : -1;
    int64_t first = end;
    for (int64_t t : {byteAt, keyAt, goneAt})
      if (t >= 0 && t < first) first = t;
    advanceTo(first);
    if (byteAt >= 0 && byteAt <= first) return platform::WaitResult::Ready;
    if (goneAt >= 0 && goneAt <= first) return platform::WaitResult::Gone;
    if (keyAt >= 0 && keyAt <= first) return platform::WaitResult::Other;
    return platform::WaitResult::Timeout;
  }
  platform::WaitResult waitWritable(int64_t timeoutUs) {
    if (!transmitterStuck) return platform::WaitResult::Ready;
    advanceTo(clock_.monotonicUs() + timeoutUs);
    return platform::WaitResult::Timeout;
  }
  void flushInput() {
    ++flushes;
    while (!incoming_.empty() && incoming_.front().atUs <= clock_.monotonicUs()) incoming_.pop_front();
  }
  void pause(int64_t us) {
    pauses.push_back(us);
    advanceTo(clock_.monotonicUs() + us);
  }
  // Bytes keep arriving meanwhile; a key ends it early when the keyboard is watched.
  platform::WaitResult gather(int64_t us, int alsoFd) {
    const int64_t now = clock_.monotonicUs(), end = now + us;
    const int64_t keyAt = alsoFd >= 0 ? keys_.nextPressAfter(now) : -1;
    gathers.push_back(us);
    if (keyAt >= 0 && keyAt <= end) {
      advanceTo(keyAt);
      return platform::WaitResult::Other;
    }
    advanceTo(end);
    return platform::WaitResult::Timeout;
  }

 private:
  struct Arrival {
    int64_t atUs;
    uint8_t byte;
  };
  bool gone() const { return goneAtUs >= 0 && clock_.monotonicUs() >= goneAtUs; }
  void advanceTo(int64_t t) {
    if (t > clock_.monotonicUs()) clock_.advanceUs(t - clock_.monotonicUs());
  }

  platform::FakeClock& clock_;
  Keys& keys_;
  std::deque<Arrival> incoming_;
};

class LineHandle final : public platform::SerialLine {
 public:
  explicit LineHandle(Line& line) : line_(line) {}
  bool configure(const platform::LineSettings& s) override { return line_.configure(s); }
  platform::IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override {
    ++line_.writeCalls;
    return move(n, moved, [&](size_t i) { return line_.writeByte(bytes[i]); });
  }
  platform::IoResult read(uint8_t* bytes, size_t n, size_t& moved) override {
    ++line_.readCalls;
    return move(n, moved, [&](size_t i) { return line_.readByte(bytes[i]); });
  }
  platform::WaitResult waitReadable(int64_t us, int fd) override {
    platform::WaitResult r = line_.waitReadable(us, fd);
    if (r == platform::WaitResult::Gone) fault_.error = platform::ErrorCode::Gone;
    return r;
  }
  platform::WaitResult waitWritable(int64_t us) override { return line_.waitWritable(us); }
  void flushInput() override { line_.flushInput(); }
  void pause(int64_t us) override { line_.pause(us); }
  platform::WaitResult gather(int64_t us, int fd) override { return line_.gather(us, fd); }
  const platform::SerialFault& fault() const override { return fault_; }

 private:
  // Byte by byte, as far as the line takes them.
  template <class Op>
  platform::IoResult move(size_t n, size_t& moved, Op op) {
    moved = 0;
    platform::IoResult r = platform::IoResult::Ok;
    while (moved < n && (r = op(moved)) == platform::IoResult::Ok) ++moved;
    if (moved > 0) return platform::IoResult::Ok;
    return note(r);
  }
  platform::IoResult note(platform::IoResult r) {
    if (r == platform::IoResult::Gone) fault_.error = platform::ErrorCode::Gone;
    return r;
  }
  Line& line_;
  platform::SerialFault fault_;
};

class Opener final : public platform::SerialOpener {
 public:
  explicit Opener(Line& line) : line_(line) {}
  // When set, open fails with this error.
  platform::ErrorCode failWith = platform::ErrorCode::None;
  std::vector<int> opened;  // port indexes, in order

  std::unique_ptr<platform::SerialLine> open(int portIndex, platform::SerialFault& fault) override {
    opened.push_back(portIndex);
    fault = {};
    fault.port = platform::comName(portIndex);
    fault.path = "com" + std::to_string(portIndex + 1);
    if (failWith != platform::ErrorCode::None) {
      fault.error = failWith;
      return nullptr;
    }
    return std::make_unique<LineHandle>(line_);
  }

 private:
  Line& line_;
};

}  // namespace fake

// A driver on the fakes, programmed for COM2 at the given speed and format.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_.reset();
    line_.reset();
    opener_.failWith = platform::ErrorCode::None;
    opener_.opened.clear();
    attach();
  }
  void TearDown() override { driver_.reset(); }

  // A fresh driver (the one before closed first), its lines traced when trace is given.
  void attach(device::LineTrace* trace = nullptr) {
    driver_.reset();
    driver_.emplace(opener_, keys_, clock_, trace);
  }
  device::Driver& driver() { return *driver_; }
  void program(int portIndex = 1, int speedIndex = 4, int formatIndex = 0) {
    driver().port(portIndex);
    driver().sebes(speedIndex);
    driver().format(formatIndex);
    driver().setmodem();
  }
  int64_t now() const { return clock_.monotonicUs(); }

  platform::FakeClock clock_;
  fake::Keys keys_{clock_};
  fake::Line line_{clock_, keys_};
  fake::Opener opener_{line_};
  std::optional<device::Driver> driver_;
};
