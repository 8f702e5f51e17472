#include "device/driver.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "device/port_text.h"

int16_t RS_base = 0;
int16_t RS_sebes = 0;
int16_t RS_format = 0;
int16_t count = 0;

const int16_t baud[5][2] = {{600, 192}, {1200, 96}, {2400, 48}, {4800, 24}, {9600, 12}};
const int16_t ports[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t lcrTable[6] = {0x03, 0x07, 0x1B, 0x1F, 0x0B, 0x0F};

namespace {

constexpr uint8_t kLcrTwoStopBits = 0x04, kLcrParityEnable = 0x08, kLcrEvenParity = 0x10;

// No timer interrupt here: ticks are read off the monotonic clock between receives,
// and only while a handshake runs, as the tick routine would have counted them.
struct Driver {
  platform::SerialOpener* opener = nullptr;
  platform::KeyProbe* keys = nullptr;
  const platform::Clock* clock = nullptr;

  std::unique_ptr<platform::SerialLine> line;
  platform::SerialFault fault{platform::SerialError::NotSelected, {}, {}, {}, 0};

  int programmedPort = -1;  // what the last setmodem selected
  int speedIndex = 0;       // last valid speed index programmed
  platform::LineSettings settings = lineSettingsFor(lcrTable[0], baud[0][0]);
  int64_t transmitDoneUs = 0;  // when the bytes handed out so far have left the wire

  int64_t now() const { return clock ? clock->monotonicUs() : 0; }
};

Driver d;

int portIndexOf(int base) {
  for (int i = 0; i < 4; ++i)
    if (ports[i] == base) return i;
  return -1;
}

// The line failed: keep its reason under the names the port was opened by.
void lineLost() {
  const platform::SerialFault& f = d.line->fault();
  d.fault.error = f ? f.error : platform::SerialError::Gone;
  d.fault.sysErrno = f.sysErrno;
  d.line.reset();
}

// Opens the programmed port if it is not open; true when a line is ready.
bool ensureLine() {
  if (d.line) return true;
  if (!d.opener || d.programmedPort < 0) {
    d.fault = {};
    d.fault.error = platform::SerialError::NotSelected;
    if (d.programmedPort >= 0) d.fault.port = platform::comName(d.programmedPort);
    return false;
  }
  d.line = d.opener->open(d.programmedPort, d.fault);
  if (!d.line) return false;
  if (!d.line->configure(d.settings)) {
    lineLost();
    return false;
  }
  d.fault.error = platform::SerialError::None;
  d.transmitDoneUs = 0;
  return true;
}

void noteSent() {
  int64_t charUs = characterBits(d.settings) * 1'000'000LL / d.settings.baud;
  d.transmitDoneUs = std::max(d.now(), d.transmitDoneUs) + charUs;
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

void port(int x) {
  if (x >= 0 && x <= 3) RS_base = ports[x];
}

int sebes(int x) {
  RS_sebes = static_cast<int16_t>(x);
  return x;
}

int format(int x) {
  RS_format = static_cast<int16_t>(x);
  return x;
}

void setmodem() {
  if (RS_sebes >= 0 && RS_sebes <= 4) d.speedIndex = RS_sebes;
  d.settings = lineSettingsFor(lineControlFor(RS_format), baud[d.speedIndex][0]);
  int wanted = portIndexOf(RS_base);
  if (wanted >= 0 && wanted != d.programmedPort) {
    d.line.reset();
    d.programmedPort = wanted;
  }
  if (d.line) {
    if (d.line->configure(d.settings)) {
      d.fault.error = platform::SerialError::None;
    } else {
      lineLost();
    }
    return;
  }
  ensureLine();
}

int rsout(int c) {
  if (!d.line) return 1;
  const int64_t deadline = d.now() + kTransmitBoundUs;
  for (;;) {
    platform::IoResult r = d.line->writeByte(static_cast<uint8_t>(c & 0xFF));
    if (r == platform::IoResult::Ok) {
      noteSent();
      return 0;
    }
    if (r == platform::IoResult::Gone) {
      lineLost();
      return 1;
    }
    int64_t left = deadline - d.now();
    if (left <= 0) return 1;
    if (d.line->waitWritable(left) == platform::WaitResult::Gone) {
      lineLost();
      return 1;
    }
  }
}

int rsin() {
  if (!d.line) return COM_NOPORT;
  // The bound runs from when our own bytes have gone out: an answer cannot come sooner.
  const int64_t deadline = std::max(d.now(), d.transmitDoneUs) + kReceiveBoundUs;
  int keyFd = d.keys ? d.keys->pollFd() : -1;
  for (;;) {
    uint8_t byte = 0;
    platform::IoResult r = d.line->readByte(byte);
    if (r == platform::IoResult::Ok) return byte;
    if (r == platform::IoResult::Gone) {
      lineLost();
      return COM_NOPORT;
    }
    if (d.keys && d.keys->keyWaiting()) return COM_USER_BREAK;
    int64_t left = deadline - d.now();
    if (left <= 0) return COM_TIMEOUT;
    platform::WaitResult w = d.line->waitReadable(left, keyFd);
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

int sync(int sync_byte, int valasz) {
  // A line found gone at the first byte (the device was unplugged and plugged in again,
  // or the simulator restarted) is opened anew once before the handshake gives up.
  for (int attempt = 0;; ++attempt) {
    if (!ensureLine()) return d.fault.error == platform::SerialError::Interrupted ? COM_USER_BREAK : COM_NOPORT;
    d.line->flushInput();
    rsout(sync_byte);
    if (d.line) break;
    if (attempt == 1) return COM_NOPORT;
  }
  const int64_t startUs = d.now();
  int64_t lastTick = ticksAt(startUs);
  int timeouts = 0;
  for (;;) {
    int64_t tick = ticksAt(d.now());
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
    if (d.keys && d.keys->keyWaiting()) return COM_USER_BREAK;
    if (d.now() - startUs >= kSyncBoundUs) return COM_TIMEOUT;
  }
}

void dropInput() {
  if (d.line) d.line->flushInput();
}

void driverDelay(int ms) {
  if (d.line && ms > 0) d.line->pause(static_cast<int64_t>(ms) * 1000);
}

bool driverDiscardKey() { return d.keys && d.keys->discardKey(); }

void driverAttach(platform::SerialOpener& opener, platform::KeyProbe& keys,
                  const platform::Clock& clock) {
  d.line.reset();
  opener.watchKeys(&keys);
  d.opener = &opener;
  d.keys = &keys;
  d.clock = &clock;
}

void driverDetach() {
  d = Driver{};
  RS_base = RS_sebes = RS_format = count = 0;
}

std::string driverPortError() { return d.line ? std::string() : device::portFaultText(d.fault); }

const platform::SerialFault& driverPortFault() { return d.fault; }
