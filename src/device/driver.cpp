#include "device/driver.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "device/port_text.h"

const int16_t baud[5][2] = {{600, 192}, {1200, 96}, {2400, 48}, {4800, 24}, {9600, 12}};
const int16_t ports[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t lcrTable[6] = {0x03, 0x07, 0x1B, 0x1F, 0x0B, 0x0F};

namespace {

constexpr uint8_t kLcrTwoStopBits = 0x04, kLcrParityEnable = 0x08, kLcrEvenParity = 0x10;

int portIndexOf(int base) {
  for (int i = 0; i < 4; ++i)
    if (ports[i] == base) return i;
  return -1;
}

}  // namespace

int lineControlFor(int formatIndex) {
  if (formatIndex < 0 || formatIndex > 5) return 0x1B;
  return lcrTable[formatIndex];
}

platform::LineSettings lineSettingsFor(int lcr, int baudRate) {
  platform::LineSettings s;
  s.baud = baudRate;
  s.stopBits = (lcr & kLcrTwoStopBits) ? 2 : 1;
  if (!(lcr & kLcrParityEnable))
    s.parity = platform::Parity::None;
  else
    s.parity = (lcr & kLcrEvenParity) ? platform::Parity::Even : platform::Parity::Odd;
  return s;
}

int characterBits(const platform::LineSettings& s) {
  return 1 + 8 + (s.parity == platform::Parity::None ? 0 : 1) + s.stopBits;
}

int64_t ticksAt(int64_t us) {
  // floor(us * 18.2065 / 1e6) without overflowing 64 bits.
  constexpr int64_t kScale = 10'000'000'000LL, kRate = 182'065;
  int64_t whole = us / kScale, rest = us % kScale;
  if (rest < 0) {
    rest += kScale;
    --whole;
  }
  return whole * kRate + rest * kRate / kScale;
}

namespace device {

// No timer interrupt here: ticks are read off the monotonic clock between receives,
// and only while a handshake runs, as the tick routine would have counted them.
Driver::Driver(platform::SerialOpener& opener, platform::KeyProbe& keys, const platform::Clock& clock, LineTrace* trace)
    : opener_(trace ? traced_.emplace(opener, *trace) : opener), keys_(keys), clock_(clock), trace_(trace) {
  opener_.watchKeys(&keys_);
}

Driver::~Driver() = default;

// The line failed: keep its reason under the names the port was opened by.
void Driver::lineLost() {
  dropReceived();
  const platform::SerialFault& f = line_->fault();
  fault_.error = f ? f.error : platform::ErrorCode::Gone;
  fault_.sysErrno = f.sysErrno;
  line_.reset();
}

// Opens the programmed port if it is not open; true when a line is ready.
bool Driver::ensureLine() {
  if (line_) return true;
  if (programmedPort_ < 0) {
    fault_ = {};
    fault_.error = platform::ErrorCode::NotSelected;
    return false;
  }
  line_ = opener_.open(programmedPort_, fault_);
  if (!line_) return false;
  if (!line_->configure(settings_)) {
    lineLost();
    return false;
  }
  fault_.error = platform::ErrorCode::None;
  transmitDoneUs_ = 0;
  return true;
}

bool Driver::setUpLine() {
  if (line_->setUp()) return true;
  lineLost();
  return false;
}

int64_t Driver::characterUs() const { return characterBits(settings_) * 1'000'000LL / settings_.baud; }

void Driver::noteSent(size_t bytes) {
  transmitDoneUs_ = std::max(now(), transmitDoneUs_) + static_cast<int64_t>(bytes) * characterUs();
}

void Driver::port(int x) {
  if (x >= 0 && x <= 3) RS_base = ports[x];
}

int Driver::sebes(int x) {
  RS_sebes = static_cast<int16_t>(x);
  return x;
}

int Driver::format(int x) {
  RS_format = static_cast<int16_t>(x);
  return x;
}

void Driver::setmodem() {
  if (RS_sebes >= 0 && RS_sebes <= 4) speedIndex_ = RS_sebes;
  settings_ = lineSettingsFor(lineControlFor(RS_format), baud[speedIndex_][0]);
  int wanted = portIndexOf(RS_base);
  if (wanted >= 0 && wanted != programmedPort_) {
    line_.reset();
    programmedPort_ = wanted;
  }
  if (line_) {
    if (line_->configure(settings_)) {
      fault_.error = platform::ErrorCode::None;
    } else {
      lineLost();
    }
    return;
  }
  ensureLine();
}

int Driver::rsout(int c) {
  const auto byte = static_cast<uint8_t>(c & 0xFF);
  return rsout(&byte, 1);
}

int Driver::rsout(const uint8_t* bytes, int n) {
  if (!line_) return 1;
  const auto total = static_cast<size_t>(std::max(n, 0));
  size_t done = 0;
  bool dropped = false;
  int64_t deadline = now() + kTransmitBoundUs;
  while (done < total) {
    size_t moved = 0;
    platform::IoResult r = line_->write(bytes + done, total - done, moved);
    if (r == platform::IoResult::Ok) {
      noteSent(moved);
      done += moved;
      deadline = now() + kTransmitBoundUs;
      continue;
    }
    if (r == platform::IoResult::Gone) {
      lineLost();
      return 1;
    }
    int64_t left = deadline - now();
    if (left <= 0) {
      // This byte is given up; the next one has a bound of its own.
      ++done;
      dropped = true;
      deadline = now() + kTransmitBoundUs;
      continue;
    }
    if (line_->waitWritable(left) == platform::WaitResult::Gone) {
      lineLost();
      return 1;
    }
  }
  return dropped ? 1 : 0;
}

int Driver::rsin(int coming) {
  if (receivedAt_ < receivedEnd_) return received_[receivedAt_++];
  if (!line_) return COM_NOPORT;
  const size_t wanted = std::clamp<size_t>(static_cast<size_t>(std::max(coming, 1)), 1, received_.size());
  // The bound runs from when our own bytes have gone out: an answer cannot come sooner.
  const int64_t deadline = std::max(now(), transmitDoneUs_) + kReceiveBoundUs;
  int keyFd = keys_.pollFd();
  for (;;) {
    size_t got = 0;
    platform::IoResult r = line_->read(received_.data(), wanted, got);
    if (r == platform::IoResult::Ok) {
      if (got < wanted) {
        // The rest is on its way: let it come (a key still ends the wait), then take
        // what is there. A line lost meanwhile still hands out what came before.
        const auto rest = static_cast<int64_t>(wanted - got);
        line_->gather(std::min(rest * characterUs() + characterUs() / 2, kReceiveBoundUs), keyFd);
        size_t more = 0;
        const platform::IoResult again = line_->read(received_.data() + got, wanted - got, more);
        if (again == platform::IoResult::Ok) got += more;
        if (again == platform::IoResult::Gone) lineLost();
      }
      receivedAt_ = 1;
      receivedEnd_ = got;
      return received_[0];
    }
    if (r == platform::IoResult::Gone) {
      lineLost();
      return COM_NOPORT;
    }
    if (keys_.keyWaiting()) return COM_USER_BREAK;
    int64_t left = deadline - now();
    if (left <= 0) return COM_TIMEOUT;
    platform::WaitResult w = line_->waitReadable(left, keyFd);
    if (w == platform::WaitResult::Gone) {
      lineLost();
      return COM_NOPORT;
    }
    // Terminal input that was no key (a mouse move) has been queued by keyWaiting; stop
    // watching the terminal for this byte so a descriptor that stays readable cannot
    // keep waking us. A key then shows at the latest when the bound runs out.
    if (w == platform::WaitResult::Other) keyFd = -1;
  }
}

int Driver::sync(int sync_byte, int valasz) {
  // A line found gone at the first byte (the device was unplugged and plugged in again,
  // or the simulator restarted) is opened anew once before the handshake gives up.
  for (int attempt = 0;; ++attempt) {
    // A network line connects here, at its first exchange; a set-up that fails is not
    // tried again at once.
    if (!ensureLine() || !setUpLine())
      return fault_.error == platform::ErrorCode::Interrupted ? COM_USER_BREAK : COM_NOPORT;
    dropInput();
    rsout(sync_byte);
    if (line_) break;
    if (attempt == 1) return COM_NOPORT;
  }
  const int64_t startUs = now();
  int64_t lastTick = ticksAt(startUs);
  int timeouts = 0;
  for (;;) {
    int64_t tick = ticksAt(now());
    int64_t counted = count + (tick - lastTick);
    count = static_cast<int16_t>(std::min<int64_t>(counted, std::numeric_limits<int16_t>::max()));
    lastTick = tick;
    if (count > kSyncResendTicks) {
      rsout(sync_byte);
      count = 0;
    }
    int r = rsin();
    if (r == valasz) return 0;
    if (r == COM_USER_BREAK || r == COM_NOPORT) return r;
    if (r == COM_TIMEOUT) {
      if (++timeouts == kSyncTimeouts) return COM_TIMEOUT;
      rsout(sync_byte);
      continue;
    }
    // A byte that is no answer. The receive step takes a waiting byte before it looks
    // at the keyboard, so under a flood of them (a babbling device, a broken cable) the
    // key and the time are looked at here.
    if (keys_.keyWaiting()) return COM_USER_BREAK;
    if (now() - startUs >= kSyncBoundUs) return COM_TIMEOUT;
  }
}

void Driver::dropInput() {
  dropReceived();
  if (line_) line_->flushInput();
}

void Driver::release() {
  dropReceived();
  line_.reset();
  if (programmedPort_ >= 0) fault_.error = platform::ErrorCode::None;
}

void Driver::delay(int ms) {
  if (line_ && ms > 0) line_->pause(static_cast<int64_t>(ms) * 1000);
}

bool Driver::discardKey() { return keys_.discardKey(); }

std::string Driver::portError() const { return fault_ ? portFaultText(fault_) : std::string(); }

}  // namespace device
