// The serial port driver: one object per serial line, bytes in and out with real-time
// bounds for each, and the handshake that opens every exchange with the device.
// Objects share nothing: several drivers may run in parallel threads, each used by one
// thread at a time.
//
// Calling order: port, sebes and format (or RS_sebes/RS_format set directly) in any
// order, then setmodem; only then rsout, rsin and sync.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/line_trace.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"

// Results above the byte range, so that one int carries a byte or the reason for none.
constexpr int COM_USER_BREAK = 256;  // a key is waiting
constexpr int COM_TIMEOUT = 257;     // nothing arrived within the bound
constexpr int COM_NOPORT = 258;      // the port could not be opened or went away

// {speed in baud, divisor latch value (115200 / speed)} by speed index.
extern const int16_t baud[5][2];
// Base addresses of COM1..COM4 by port index.
extern const int16_t ports[4];
// Line control values by format index: 8N1, 8N2, 8E1, 8E2, 8O1, 8O2.
extern const uint8_t lcrTable[6];

// Real-time bounds of one received byte and of the transmitter taking one byte.
constexpr int64_t kReceiveBoundUs = 100'000;
constexpr int64_t kTransmitBoundUs = 100'000;
// The handshake gives up at this many receive time-outs, or, when bytes that are no
// answer keep coming, once their time has passed ...
constexpr int kSyncTimeouts = 15;
constexpr int64_t kSyncBoundUs = kSyncTimeouts * kReceiveBoundUs;
// ... and resends once `count` has passed this many ticks.
constexpr int kSyncResendTicks = 18;

// Line control value for a format index (0x1B for any index outside the table).
int lineControlFor(int formatIndex);
// What a line control value means on a serial line at the given speed.
platform::LineSettings lineSettingsFor(int lcr, int baudRate);
// Bits on the wire per character: start, 8 data, parity, stop.
int characterBits(const platform::LineSettings& settings);
// Timer ticks (18.2065 a second) since the monotonic clock's zero.
int64_t ticksAt(int64_t monotonicUs);

namespace device {

class Driver {
 public:
  // The driver's platform: where ports come from, the keyboard test, the clock. With a
  // trace, every line it opens is traced there and the exchanges are named in it; the
  // trace must outlive the driver. No port is open until the first setmodem.
  Driver(platform::SerialOpener& opener, platform::KeyProbe& keys, const platform::Clock& clock,
         LineTrace* trace = nullptr);
  // Closes the port, which gives up its lock.
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // I/O base address of the selected port (entry of `ports`); 0 until port() is first
  // called. The port is identified by it.
  int16_t RS_base = 0;
  // Speed index 0..4 (row of `baud`).
  int16_t RS_sebes = 0;
  // Line format index 0..5.
  int16_t RS_format = 0;
  // 18.2 Hz timer ticks counted while a handshake runs; carries over between handshakes.
  int16_t count = 0;

  // Selects COM(x + 1); an index outside 0..3 leaves the previous selection.
  void port(int x);
  int sebes(int x);
  int format(int x);
  // Opens (or, after a port change, reopens) and programs the selected port. A speed
  // index outside 0..4 keeps the speed last programmed; a format index outside 0..5
  // means 8E1. A failure is kept for portError and makes sync return COM_NOPORT.
  void setmodem();
  // 0 = handed to the transmitter; 1 = it did not take the byte in time (or no port).
  int rsout(int c);
  // The bytes in one write as far as the transmitter takes them, each byte within the
  // transmit bound (one it does not take in time is dropped): 0 when all went.
  int rsout(const uint8_t* bytes, int n);
  // A byte 0..255, COM_USER_BREAK (the key stays unread), COM_TIMEOUT, or COM_NOPORT.
  // `coming` is how many bytes the caller takes in a row, this one included: once the
  // first of them is there the rest are let gather for their time on the wire and taken
  // with one read, instead of a wake-up and a read for each.
  int rsin(int coming = 1);
  // Sends sync_byte until valasz comes back: 0, COM_USER_BREAK, COM_TIMEOUT, or
  // COM_NOPORT at once when the port cannot be opened (COM_USER_BREAK when a key stopped
  // a network connection being set up). A key ends it however busy the line is. Input
  // left over from earlier exchanges is dropped first, so only an answer to this
  // handshake counts. A port that failed, went away or was released is opened here.
  int sync(int sync_byte, int valasz);
  // Drops whatever has been received and not yet read (nothing that came before the
  // bytes sent next can answer them).
  void dropInput();
  // Closes the port now (and gives up its lock) but keeps what setmodem programmed, so
  // that the next sync opens and programs it again. portError is empty until then.
  void release();

  // Waits ms milliseconds (the pauses of the device protocol).
  void delay(int ms);
  // Takes one waiting key off the keyboard and drops it; false when none was waiting.
  bool discardKey();

  // Why the port is not usable, as "COM2 (com2 -> /dev/pts/3): az eszköz eltűnt" (UTF-8);
  // empty while the port is open or released.
  std::string portError() const;
  const platform::SerialFault& portFault() const { return fault_; }
  // The trace the exchanges are named in; null without one.
  LineTrace* trace() const { return trace_; }

 private:
  void lineLost();
  bool ensureLine();
  // Finishes what opening the line put off (a network line's connection); on failure
  // the line is given up with the fault.
  bool setUpLine();
  void noteSent(size_t bytes);
  void dropReceived() { receivedAt_ = receivedEnd_ = 0; }
  int64_t characterUs() const;
  int64_t now() const { return clock_.monotonicUs(); }

  std::optional<TracingOpener> traced_;
  platform::SerialOpener& opener_;
  platform::KeyProbe& keys_;
  const platform::Clock& clock_;
  LineTrace* trace_;

  std::unique_ptr<platform::SerialLine> line_;
  platform::SerialFault fault_ = [] {
    platform::SerialFault f;
    f.error = platform::ErrorCode::NotSelected;
    return f;
  }();
  int programmedPort_ = -1;  // what the last setmodem selected
  int speedIndex_ = 0;       // last valid speed index programmed
  platform::LineSettings settings_ = lineSettingsFor(lcrTable[0], baud[0][0]);
  int64_t transmitDoneUs_ = 0;  // when the bytes handed out so far have left the wire
  // Bytes read off the line and not yet handed to the caller (never more than it said
  // were coming).
  std::array<uint8_t, 16> received_{};
  size_t receivedAt_ = 0, receivedEnd_ = 0;
};

}  // namespace device
