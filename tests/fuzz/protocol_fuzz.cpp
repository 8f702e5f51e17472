// libFuzzer target: the device exchanges over the driver, with the thermostat's side of
// the line played from the fuzz input. Built and run by scripts/fuzz.sh. The line, the
// keyboard and the clock are the scripted fakes of the device tests: time passes only
// when the driver waits or pauses, so every run is quick and repeatable.
//
// Input: a line byte (speed index % 5, then format index % 6), an operation byte (% 3:
// read, settings upload, clock upload; bit 7: the port cannot be opened), then the
// device script. Each script byte arrives one character time after the one before;
// 0xFE escapes: FE FE is the byte 0xFE, FE FF a key press, FE FD the line hanging up,
// FE n silence of (n + 1) x 5 ms.
//
// Every byte the driver reads is logged, so the outcome and the bank can be checked
// exactly against what the device said.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/fake_serial.h"
#include "device/protocol.h"
#include "settings/store.h"

using device::Bank;
using device::Outcome;
using Bytes = std::vector<uint8_t>;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The fake line as the driver sees it, logging every byte taken off it.
class LoggingLine final : public platform::SerialLine {
 public:
  LoggingLine(fake::Line& line, Bytes& log) : inner_(line), log_(log) {}
  bool configure(const platform::LineSettings& s) override { return inner_.configure(s); }
  platform::IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override {
    return inner_.write(bytes, n, moved);
  }
  platform::IoResult read(uint8_t* bytes, size_t n, size_t& moved) override {
    const platform::IoResult r = inner_.read(bytes, n, moved);
    log_.insert(log_.end(), bytes, bytes + moved);
    return r;
  }
  platform::WaitResult waitReadable(int64_t us, int fd) override { return inner_.waitReadable(us, fd); }
  platform::WaitResult waitWritable(int64_t us) override { return inner_.waitWritable(us); }
  void flushInput() override { inner_.flushInput(); }
  void pause(int64_t us) override { inner_.pause(us); }
  platform::WaitResult gather(int64_t us, int fd) override { return inner_.gather(us, fd); }
  const platform::SerialFault& fault() const override { return inner_.fault(); }

 private:
  fake::LineHandle inner_;
  Bytes& log_;
};

class LoggingOpener final : public platform::SerialOpener {
 public:
  LoggingOpener(fake::Line& line, Bytes& log, bool fail) : line_(line), log_(log), fail_(fail) {}
  std::unique_ptr<platform::SerialLine> open(int portIndex, platform::SerialFault& fault) override {
    fault = {};
    fault.port = platform::comName(portIndex);
    fault.path = "com" + std::to_string(portIndex + 1);
    if (fail_) {
      fault.error = platform::ErrorCode::Missing;
      return nullptr;
    }
    return std::make_unique<LoggingLine>(line_, log_);
  }

 private:
  fake::Line& line_;
  Bytes& log_;
  bool fail_;
};

bool validOutcome(Outcome o) { return static_cast<uint8_t>(o) <= static_cast<uint8_t>(Outcome::TransferError); }

// The frame an upload sends: ten data bytes and their sum.
Bytes frameOf(const Bank& bank) {
  Bytes f(bank.begin(), bank.begin() + device::kFrameData);
  f.push_back(device::checksum(bank));
  return f;
}

bool endsWith(const Bytes& v, const Bytes& tail) {
  return v.size() >= tail.size() && std::equal(tail.begin(), tail.end(), v.end() - static_cast<long>(tail.size()));
}

bool onlyByte(const Bytes& v, size_t count, uint8_t b) {
  return std::all_of(v.begin(), v.begin() + static_cast<long>(count), [b](uint8_t x) { return x == b; });
}

struct Run {
  platform::FakeClock clock;
  fake::Keys keys{clock};
  fake::Line line{clock, keys};
  Bytes log;
  int64_t goneAt = -1;
  int64_t start = 0;
  int64_t scriptEnd = 0;  // the last scripted event, silence included

  // Hang-up reached by the time the exchange ended.
  bool lineGone() const { return goneAt >= 0 && goneAt <= clock.monotonicUs(); }
};

void schedule(Run& run, const uint8_t* data, size_t size, int64_t charUs) {
  int64_t t = run.clock.monotonicUs();
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    if (b == 0xFE && i + 1 < size) {
      const uint8_t n = data[++i];
      if (n == 0xFF) {
        run.keys.pressAt(t);
        continue;
      }
      if (n == 0xFD) {
        if (run.goneAt < 0) run.goneAt = t;
        continue;
      }
      if (n != 0xFE) {
        t += (n + 1) * 5'000;
        continue;
      }
    }
    run.line.arrive(b, t - run.clock.monotonicUs());
    t += charUs;
  }
  run.line.goneAtUs = run.goneAt;
  run.scriptEnd = t;
}

void checkRead(const Run& run, Outcome got, const Bank& before, const Bank& bank) {
  const Bytes sent = run.line.sentBytes();
  check(onlyByte(sent, sent.size(), device::kReadRequest));
  // The bank takes the bytes after the first answer byte, and nothing else.
  const auto answer = std::find(run.log.begin(), run.log.end(), device::kReadAnswer);
  const Bytes after = answer == run.log.end() ? Bytes() : Bytes(answer + 1, run.log.end());
  check(after.size() <= device::kFrameSize);
  for (int i = 0; i < device::kFrameData; ++i)
    check(bank[i] == (static_cast<size_t>(i) < after.size() ? after[i] : before[i]));
  switch (got) {
    case Outcome::Ok: check(after.size() == device::kFrameSize && after.back() == device::checksum(bank)); break;
    case Outcome::Timeout:
      // Given up while the line still worked: at the last time-out, or once the
      // handshake's time had passed under a stream of bytes that were no answer.
      check(answer == run.log.end() && (!run.lineGone() || run.goneAt >= run.start + kSyncBoundUs));
      break;
    case Outcome::TransferError:
      check(answer != run.log.end() && (after.size() < device::kFrameSize || after.back() != device::checksum(bank)));
      break;
    case Outcome::UserBreak: check(answer == run.log.end()); break;
    case Outcome::NoPort: check(after.size() < device::kFrameSize); break;
  }
}

void checkUpload(const Run& run, bool clockUpload, const device::Upload& u, const Bank& bank) {
  check(validOutcome(u.handshake) && (!u.frame || validOutcome(*u.frame)));
  const Bytes sent = run.line.sentBytes();
  const Bytes frame = frameOf(bank);
  if (u.handshake == Outcome::Ok) check(std::count(run.log.begin(), run.log.end(), device::kWriteRequest) > 0);
  if (u.handshake == Outcome::UserBreak) check(run.keys.waiting() > 0);
  if (u.handshake == Outcome::NoPort) check(run.lineGone() || run.line.sent.empty());
  if (clockUpload && u.handshake != Outcome::Ok) {
    check(!u.frame && onlyByte(sent, sent.size(), device::kWriteRequest));
    return;
  }
  check(u.frame.has_value());
  if (*u.frame == Outcome::Ok) {
    // Handshake bytes, the frame, and the acknowledgement as the last byte read.
    check(endsWith(sent, frame) && sent.size() > frame.size());
    check(onlyByte(sent, sent.size() - frame.size(), device::kWriteRequest));
    check(!run.log.empty() && run.log.back() == device::kAcknowledge);
    const std::vector<int64_t> pauses(clockUpload ? 1 : 2, device::kUploadPauseMs * 1000);
    check(run.line.pauses == pauses);
  }
  if (*u.frame == Outcome::NoPort) check(run.lineGone() || u.handshake == Outcome::NoPort);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int speed = data[0] % 5, format = data[0] / 5 % 6;
  const int operation = (data[1] & 0x7F) % 3;
  const bool portFails = data[1] & 0x80;

  Run run;
  LoggingOpener opener(run.line, run.log, portFails);
  device::Driver driver(opener, run.keys, run.clock);
  driver.port(1);
  driver.sebes(speed);
  driver.format(format);
  driver.setmodem();

  const platform::LineSettings settings = lineSettingsFor(lineControlFor(format), baud[speed][0]);
  const int64_t charUs = characterBits(settings) * 1'000'000LL / settings.baud;
  schedule(run, data + 2, size - 2, charUs);
  run.start = run.clock.monotonicUs();

  Bank bank;
  for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<uint8_t>(0xC3 ^ (i * 29));
  const Bank before = bank;
  const int keysBefore = run.keys.waiting();

  if (operation == 0) {
    const Outcome got = device::readExchange(driver, bank);
    check(validOutcome(got));
    if (portFails) check(got == Outcome::NoPort);
    if (got == Outcome::NoPort) check(portFails || run.lineGone());
    if (got == Outcome::UserBreak) check(run.keys.waiting() > 0);
    // At most the one key waiting at the start is dropped.
    check(run.keys.discarded() == (keysBefore > 0 ? 1 : 0));
    checkRead(run, got, before, bank);
  } else {
    const uint8_t* values = reinterpret_cast<const uint8_t*>(&settings::defaults);
    const bool clockUpload = operation == 2;
    const device::Upload u =
        clockUpload ? device::uploadClock(driver, bank, 0x30, 0x12) : device::uploadSettings(driver, bank, values);
    Bank expected = before;
    if (clockUpload) {
      expected[device::kClockMinute] = 0x30;
      expected[device::kClockHour] = 0x12;
      std::fill(expected.begin() + device::kSettingsAt, expected.begin() + device::kFrameData, device::kNotCarried);
    } else {
      expected[device::kClockMinute] = expected[device::kClockHour] = device::kNotCarried;
      std::copy(values, values + device::kSettingsSize, expected.begin() + device::kSettingsAt);
    }
    check(bank == expected);
    if (portFails) check(u.handshake == Outcome::NoPort && run.line.sent.empty());
    checkUpload(run, clockUpload, u, bank);
  }
  for (size_t i = device::kFrameData; i < bank.size(); ++i) check(bank[i] == before[i]);
  if (portFails) check(run.clock.monotonicUs() == run.start && run.log.empty());
  // Once the device has gone quiet, the handshake's time-outs, the frame's bytes and the
  // pauses bound the wait.
  const int64_t bound =
      (kSyncTimeouts + device::kFrameSize + 2) * (kReceiveBoundUs + 12 * charUs) + 2 * device::kUploadPauseMs * 1000;
  check(run.clock.monotonicUs() <= std::max(run.start, run.scriptEnd) + bound);
  return 0;
}
