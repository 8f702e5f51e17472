// The misbehaving servers' modes as the network line's tests and benchmark run them:
// what each must end with, and the driver's way of reading and of being stopped by a key.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/hostile_server.h"
#include "common/pipe_keys.h"
#include "platform/monotonic.h"
#include "platform/serial_net.h"
#include "platform/terminal.h"

namespace hostile {

using platform::ErrorCode;

// How a mode ends: the set-up fails with error (None: it succeeds), or, after a good
// set-up, reading through the given time gets no more than the flood.
struct Case {
  Mode mode;
  const char* what;
  ErrorCode error;  // of the set-up
  int64_t boundUs;  // what the set-up, or the read after it, may take
  bool readAfter;   // the server misbehaves after the set-up: read for boundUs
};
constexpr int64_t kSetUp = platform::kNetSetupBoundUs, kRead = 1'000'000;
const Case kCases[] = {
    {Mode::IacFloodBeforeConfirm, "IAC IAC flood before the confirmation", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::DataFloodBeforeConfirm, "data flood before the confirmation", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::OpenSubnegotiation, "a subnegotiation of megabytes", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::OptionRequestFlood, "option requests, never reading", ErrorCode::ServerFault, kSetUp, false},
    {Mode::DripEvery500ms, "one byte every 500 ms", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::ConfirmAfter1900ms, "confirmation after 1.9 s", ErrorCode::None, kSetUp, false},
    {Mode::PurgeNeverAnswered, "purge never answered", ErrorCode::None, platform::kPurgeBoundUs, false},
    {Mode::WrongSpeed, "another speed confirmed", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::WrongDataSize, "another data size confirmed", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::WrongParity, "another parity confirmed", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::WrongStopSize, "another stop size confirmed", ErrorCode::NotConfirmed, kSetUp, false},
    {Mode::IacFloodAfterConfirm, "IAC IAC flood after the confirmation", ErrorCode::None, kRead, true},
    {Mode::NotificationFlood, "notifications at full speed", ErrorCode::None, kRead, true},
};

inline int64_t nowUs() { return platform::monotonicNowUs(); }

// Reads as the driver does (a byte, else a wait for the rest of the time, the keys
// looked at between bytes) until deadline or a key; the data bytes got.
inline size_t readUntil(platform::SerialLine& line, int64_t deadline, platform::KeyProbe* keys,
                        platform::WaitResult& last) {
  const int alsoFd = keys ? keys->pollFd() : -1;
  size_t got = 0;
  for (;;) {
    if (keys && keys->keyWaiting()) {
      last = platform::WaitResult::Other;
      return got;
    }
    uint8_t b;
    platform::IoResult r = line.readByte(b);
    if (r == platform::IoResult::Ok) ++got;
    int64_t left = deadline - nowUs();
    if (r == platform::IoResult::Gone || left <= 0) return got;
    if (r == platform::IoResult::Ok) continue;
    last = line.waitReadable(left, alsoFd);
    if (last == platform::WaitResult::Other || last == platform::WaitResult::Gone) return got;
  }
}

// A key pressed by a thread of its own at a given time.
class TimedKey {
 public:
  ~TimedKey() {
    if (presser_.joinable()) presser_.join();
  }
  void pressAfter(int64_t us) {
    presser_ = std::thread([this, us] {
      platform::sleepUs(us);
      pressedAt_ = nowUs();
      keys.press();
    });
  }
  // When it was pressed; 0 before.
  int64_t pressedAt() {
    if (presser_.joinable()) presser_.join();
    return pressedAt_;
  }
  PipeKeys keys;

 private:
  std::thread presser_;
  std::atomic<int64_t> pressedAt_{0};
};

// What one run of a case came to.
struct Outcome {
  platform::SerialFault fault;  // of the set-up
  int64_t setUpUs = 0;
  int64_t readUs = 0;                                       // the read after a good set-up (readAfter cases)
  size_t got = 0;                                           // data bytes read
  platform::WaitResult last = platform::WaitResult::Ready;  // how the read's last wait ended
  int64_t keyUs = -1;                                       // from the key to the end; -1: it ended before the key
  long memoryKb = 0;                                        // peak memory growth over the run
};

// One connection to a server in c's mode through the line, set up as the driver does
// it (opened, configured 1200 8E2, set up) and, for readAfter cases, read from for
// c.boundUs; with pressUs > 0 a key comes that long after the server starts misbehaving.
inline Outcome run(const Case& c, int64_t pressUs = 0) {
  Outcome o;
  Server server(c.mode);
  platform::NetAddress a;
  platform::parseNetUrl(server.url(), a);
  TimedKey key;
  PeakMemory memory;
  o.fault.port = "COM2";
  o.fault.path = "com2";
  auto line = platform::NetSerialLine::open(a, o.fault, pressUs > 0 ? &key.keys : nullptr);
  line->configure({1200, 2, platform::Parity::Even});
  if (pressUs > 0 && !c.readAfter) key.pressAfter(pressUs);
  const int64_t start = nowUs();
  const bool ok = line->setUp();
  int64_t ended = nowUs();
  o.setUpUs = ended - start;
  o.fault = line->fault();
  if (ok && c.readAfter) {
    if (pressUs > 0) key.pressAfter(pressUs);
    const int64_t readStart = nowUs();
    o.got = readUntil(*line, readStart + (pressUs > 0 ? 3 * pressUs : c.boundUs), pressUs > 0 ? &key.keys : nullptr,
                      o.last);
    ended = nowUs();
    o.readUs = ended - readStart;
  }
  if (pressUs > 0 && key.pressedAt() > 0 && ended >= key.pressedAt()) o.keyUs = ended - key.pressedAt();
  o.memoryKb = memory.growthKb();
  return o;
}

}  // namespace hostile
