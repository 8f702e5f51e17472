/*
 * Plays the thermostat over a queue of timed outputs: no method sends, sleeps or reads a clock, so
 * the caller passes in the times. receive() takes a request byte, picks a fault for the exchange
 * and queues the answer; after a write request it collects frame bytes until the frame is full,
 * cut off or expired. The caller drains the queue with due() and sleeps until nextWakeUs(),
 * calling expire() to end a stalled frame. A good upload changes the shared SimState and raises a
 * flag that takeStateChanged() hands over once.
 */
#include "sim_device.h"

#include <termios.h>

#include <algorithm>
#include <cstdio>

#include "device/driver.h"
#include "device/protocol.h"
#include "platform/serial_posix.h"

namespace sim {
namespace {

// A frame that stops coming is dropped after this long without a byte.
constexpr int64_t kFrameQuietUs = 500'000;
// The first two count bytes after the lead byte of a read answer; in an upload, kHangupAfterBytes
// counts received frame bytes.
constexpr int kHangupAfterBytes = 5, kShortFrameBytes = 6, kGarbageBytes = 4;
constexpr uint8_t kWrongAck = 0x5A;
// The flood fault: noise without a pause for longer than a handshake waits.
constexpr int64_t kFloodUs = 2'500'000, kFloodGapUs = 2'000;

struct FaultNameEntry {
  Fault fault;
  const char* name;
};
constexpr FaultNameEntry kFaultNames[] = {
    {Fault::None, "none"},     {Fault::Silent, "silent"},     {Fault::Garbage, "garbage"}, {Fault::Badsum, "badsum"},
    {Fault::Noack, "noack"},   {Fault::Wrongack, "wrongack"}, {Fault::Slow, "slow"},       {Fault::ShortFrame, "short"},
    {Fault::Hangup, "hangup"}, {Fault::Misstore, "misstore"}, {Fault::Flood, "flood"},
};

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", v);
    s += b;
  }
  return s;
}

}  // namespace

// On an unknown name, fault keeps the value the caller gave it.
bool parseFault(const std::string& name, Fault& fault) {
  for (const auto& e : kFaultNames)
    if (name == e.name) {
      fault = e.fault;
      return true;
    }
  return false;
}

const char* faultName(Fault f) {
  for (const auto& e : kFaultNames)
    if (f == e.fault) return e.name;
  return "?";
}

// Only the output speed is compared. A failed tcgetattr or a baud rate without a speed constant
// counts as no match.
bool lineSettingsMatch(int fd, const platform::LineSettings& ours) {
  termios t{};
  speed_t speed;
  if (tcgetattr(fd, &t) != 0 || !platform::speedConstant(ours.baud, speed)) return false;
  return cfgetospeed(&t) == speed && ((t.c_cflag & CSTOPB) != 0) == (ours.stopBits == 2) && (t.c_cflag & CSIZE) == CS8;
}

// charUs_ is the time of one character: 12 bits at 1200 baud give 10,000 us.
SimDevice::SimDevice(const DeviceConfig& config, SimState& state, Log log)
    : config_(config),
      state_(state),
      log_(std::move(log)),
      random_(config.seed),
      charUs_(characterBits(config.line) * 1'000'000LL / config.line.baud) {}

Fault SimDevice::chooseFault() {
  // Counted even without a fault plan. With every = 3, exchanges 3, 6 and 9 are hit, and rate is
  // then not looked at.
  ++exchanges_;
  const FaultPlan& p = config_.faults;
  if (p.kinds.empty()) return Fault::None;
  bool hit;
  if (p.every > 0)
    hit = exchanges_ % p.every == 0;
  else if (p.rate >= 0)
    hit = std::uniform_real_distribution<double>(0, 1)(random_) < p.rate;
  else
    hit = true;
  if (!hit) return Fault::None;
  if (p.kinds.size() == 1) return p.kinds[0];
  return p.kinds[std::uniform_int_distribution<size_t>(0, p.kinds.size() - 1)(random_)];
}

// Draws again whenever a protocol byte comes up, from the same generator as chooseFault(), so the
// seed fixes both.
std::vector<uint8_t> SimDevice::garbage(int n) {
  // Noise that never looks like a protocol byte, so a test knows what it gets.
  std::vector<uint8_t> v;
  std::uniform_int_distribution<int> any(0, 255);
  while (static_cast<int>(v.size()) < n) {
    auto b = static_cast<uint8_t>(any(random_));
    if (b != device::kReadRequest && b != device::kReadAnswer && b != device::kWriteRequest &&
        b != device::kAcknowledge)
      v.push_back(b);
  }
  return v;
}

void SimDevice::flood(int64_t nowUs) {
  // 2,500,000 / 2,000 gives 1250 bytes, spaced by the gap whether or not pacing is on.
  const std::vector<uint8_t> noise = garbage(static_cast<int>(kFloodUs / kFloodGapUs));
  int64_t at = out_.empty() ? nowUs : std::max(nowUs, out_.back().atUs);
  for (uint8_t b : noise) {
    out_.push_back({at, false, b});
    at += kFloodGapUs;
  }
  log_("tx flood of " + std::to_string(noise.size()) + " noise bytes, one every " + std::to_string(kFloodGapUs) +
       " us");
}

// Appends behind what is queued, so the times in out_ never decrease, which due() relies on. Paced
// at 10,000 us a character, three bytes from time 0 go out at 0, 10,000 and 20,000, and a hang-up
// at 30,000. With no bytes, the hang-up alone is queued.
void SimDevice::schedule(const std::vector<uint8_t>& bytes, int64_t startUs, bool hangupAfter) {
  int64_t at = startUs;
  if (!out_.empty()) at = std::max(at, out_.back().atUs + (config_.pace ? charUs_ : 0));
  for (uint8_t b : bytes) {
    out_.push_back({at, false, b});
    if (config_.pace) at += charUs_;
  }
  if (hangupAfter) out_.push_back({at, true, 0});
  log_("tx " + hex(bytes) + (hangupAfter ? " + hang-up" : ""));
}

void SimDevice::receive(uint8_t byte, int64_t nowUs, int64_t nowEpochUs, bool lineMatches) {
  // Tested before the busy check: the echo may still be queued when the frame begins, and its
  // bytes must not be dropped as a new request.
  if (receiving_) {
    takeFrameByte(byte, nowUs, nowEpochUs, lineMatches);
    return;
  }
  char b[8];
  snprintf(b, sizeof b, "%02X", byte);
  if (!out_.empty()) {
    log_(std::string("rx ") + b + " (busy answering: ignored)");
    return;
  }
  if (byte != device::kReadRequest && byte != device::kWriteRequest) {
    log_(std::string("rx ") + b + " (ignored)");
    return;
  }
  log_(std::string("rx ") + b);
  Fault fault = chooseFault();
  if (fault != Fault::None) log_(std::string("fault ") + faultName(fault));
  if (!lineMatches) log_("line settings differ from ours: noise only");
  if (byte == device::kReadRequest)
    answerRead(nowUs, nowEpochUs, fault, lineMatches);
  else
    answerWrite(nowUs, fault, lineMatches);
}

void SimDevice::answerRead(int64_t nowUs, int64_t nowEpochUs, Fault fault, bool lineMatches) {
  if (fault == Fault::Silent) return;
  if (fault == Fault::Flood) return flood(nowUs);
  if (fault == Fault::Garbage || !lineMatches) {
    schedule(garbage(kGarbageBytes), nowUs, false);
    return;
  }
  // A clock that shows no time (after a power cut) sends no BCD digits.
  int minute = state_.minuteOfDay(nowEpochUs);
  // Minute 750 of the day is 12:30 and goes out as 0x30, 0x12: minute first.
  std::vector<uint8_t> reply = {device::kReadAnswer, minute < 0 ? device::kNotCarried : toBcd(minute % 60),
                                minute < 0 ? device::kNotCarried : toBcd(minute / 60)};
  reply.insert(reply.end(), state_.settings.begin(), state_.settings.end());
  // The lead byte is left out of the sum. The cuts below come after it, so a shortened answer
  // loses its checksum too.
  uint8_t sum = device::checksum(reply.data() + 1);
  reply.push_back(fault == Fault::Badsum ? static_cast<uint8_t>(sum + 1) : sum);
  bool hangup = fault == Fault::Hangup;
  if (fault == Fault::ShortFrame) reply.resize(1 + kShortFrameBytes);
  if (hangup) reply.resize(1 + kHangupAfterBytes);
  schedule(reply, nowUs + (fault == Fault::Slow ? config_.slowMs * 1000LL : 0), hangup);
}

void SimDevice::answerWrite(int64_t nowUs, Fault fault, bool lineMatches) {
  if (fault == Fault::Silent) return;
  if (fault == Fault::Flood) return flood(nowUs);
  if (fault == Fault::Garbage || !lineMatches) {
    schedule(garbage(kGarbageBytes), nowUs, false);
    return;
  }
  schedule({device::kWriteRequest}, nowUs + (fault == Fault::Slow ? config_.slowMs * 1000LL : 0), false);
  // Set only once the echo is queued; the silent, flood and garbage paths return earlier, so bytes
  // after them are taken as new requests. lastRxUs_ starts at the request, which lets expire()
  // also end a write whose frame never begins.
  receiving_ = true;
  frameNoisy_ = false;
  frameFault_ = fault;
  frame_.clear();
  lastRxUs_ = nowUs;
}

void SimDevice::takeFrameByte(uint8_t byte, int64_t nowUs, int64_t nowEpochUs, bool lineMatches) {
  lastRxUs_ = nowUs;
  // A repeated request before the frame: the client's handshake resent it. No frame
  // starts with 0x0C (it is 0xFF or a BCD minute).
  if (frame_.empty() && byte == device::kWriteRequest) {
    log_("rx 0C (repeated request: ignored)");
    return;
  }
  frame_.push_back(byte);
  // Stays set for the rest of the frame: one byte received on wrong line settings spoils it, even
  // if the checksum fits.
  if (!lineMatches) frameNoisy_ = true;
  if (frameFault_ == Fault::Hangup && frame_.size() == kHangupAfterBytes) {
    log_("rx frame " + hex(frame_) + " (cut off)");
    receiving_ = false;
    schedule({}, nowUs, true);
    return;
  }
  if (frame_.size() < device::kFrameSize) return;

  receiving_ = false;
  bool sumOk = device::checksum(frame_.data()) == frame_[device::kFrameData] && !frameNoisy_;
  std::string verdict = sumOk ? "checksum ok" : "bad checksum";
  if (!sumOk) {
    log_("rx frame " + hex(frame_) + " (" + verdict + ": no ack)");
    return;
  }
  if (frameFault_ == Fault::Noack || frameFault_ == Fault::Wrongack) {
    log_("rx frame " + hex(frame_) + " (" + verdict + ", rejected by fault)");
    if (frameFault_ == Fault::Wrongack) schedule({kWrongAck}, nowUs, false);
    return;
  }
  log_("rx frame " + hex(frame_) + " (" + verdict + ")");
  // The state changes before the acknowledgement is queued, so the caller can save it before
  // sending that byte.
  apply(frame_, nowEpochUs);
  schedule({device::kAcknowledge}, nowUs, false);
}

void SimDevice::apply(const std::vector<uint8_t>& f, int64_t nowEpochUs) {
  using device::kNotCarried;
  // One carried clock byte is enough to try, but both must be valid: fromBcd(0xFF) is -1, so half
  // a time leaves the clock as it was.
  if (f[device::kClockMinute] != kNotCarried || f[device::kClockHour] != kNotCarried) {
    int m = fromBcd(f[device::kClockMinute]), h = fromBcd(f[device::kClockHour]);
    if (m >= 0 && m < 60 && h >= 0 && h < 24)
      state_.setClock(h * 60 + m, nowEpochUs);
    else
      log_("clock bytes are no time: clock kept");
  }
  // Starts true unless the misstore fault is on, so at most one byte is altered: the first one the
  // frame carries.
  bool misstored = frameFault_ != Fault::Misstore;
  for (int i = 0; i < device::kSettingsSize; ++i) {
    if (f[static_cast<size_t>(device::kSettingsAt + i)] == kNotCarried) continue;
    state_.settings[static_cast<size_t>(i)] = f[static_cast<size_t>(device::kSettingsAt + i)];
    if (!misstored) {
      ++state_.settings[static_cast<size_t>(i)];
      misstored = true;
      log_("settings byte " + std::to_string(i) + " kept wrong by fault");
    }
  }
  changed_ = true;
}

void SimDevice::expire(int64_t nowUs) {
  // Reaching the limit exactly counts, so a wake-up at the time nextWakeUs() gave does end the
  // frame.
  if (receiving_ && nowUs - lastRxUs_ >= kFrameQuietUs) {
    log_(frame_.empty() ? std::string("no frame came") : "frame broke off: " + hex(frame_));
    receiving_ = false;
  }
}

// Hands out one output per call; the caller repeats it until false. Once the queue is empty,
// receive() accepts requests again.
bool SimDevice::due(int64_t nowUs, Output& out) {
  if (out_.empty() || out_.front().atUs > nowUs) return false;
  out = out_.front();
  out_.pop_front();
  return true;
}

int64_t SimDevice::nextWakeUs() const {
  int64_t wake = out_.empty() ? -1 : out_.front().atUs;
  if (receiving_) {
    int64_t quiet = lastRxUs_ + kFrameQuietUs;
    // -1 means nothing is queued, so it must not enter the minimum.
    wake = wake < 0 ? quiet : std::min(wake, quiet);
  }
  return wake;
}

bool SimDevice::takeStateChanged() {
  bool c = changed_;
  changed_ = false;
  return c;
}

// The exchange count, the random generator and changed_ are kept: the fault plan carries on over a
// reconnect, and an upload not yet reported still will be.
void SimDevice::reset() {
  out_.clear();
  receiving_ = false;
  frame_.clear();
}

}  // namespace sim
