/*
 * Runs the read and the two uploads as a handshake through Driver::sync followed by one frame of
 * kFrameData bytes and their checksum. Reading fills the caller's bank from the line; the uploads
 * change the bank first, then pass it to sendFrame. Driver results become Outcomes on the way, and
 * an ExchangeScope names the exchange in the trace until the function returns. The driver must
 * have been through setmodem.
 */
#include "device/protocol.h"

#include <algorithm>
#include <array>

#include "device/driver.h"

namespace device {

// Keeps the low eight bits of the sum: 300 becomes 44.
uint8_t checksum(const uint8_t* data) {
  unsigned sum = 0;
  for (int i = 0; i < kFrameData; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

Outcome handshakeOutcome(int syncResult) {
  switch (syncResult) {
    case 0: return Outcome::Ok;
    case COM_USER_BREAK: return Outcome::UserBreak;
    case COM_NOPORT: return Outcome::NoPort;
    default: return Outcome::Timeout;
  }
}

namespace {

// A frame byte, or the outcome that ends the exchange instead.
Outcome receiveFrameByte(Driver& d, uint8_t& byte, int coming) {
  int r = d.rsin(coming);
  // Tested first because COM_NOPORT is also above 0xFF. A key or a time-out inside a frame both
  // end as TransferError.
  if (r == COM_NOPORT) return Outcome::NoPort;
  if (r > 0xFF) return Outcome::TransferError;
  byte = static_cast<uint8_t>(r);
  return Outcome::Ok;
}

}  // namespace

Outcome readExchange(Driver& d, Bank& bank) {
  ExchangeScope traced(d.trace(), "read");
  // A key already waiting would end the handshake at once; one is dropped.
  d.discardKey();
  Outcome h = handshakeOutcome(d.sync(kReadRequest, kReadAnswer));
  if (h != Outcome::Ok) return h;
  for (int i = 0; i < kFrameData; ++i) {
    // The count includes the checksum, so the driver can gather the whole frame. Bytes go straight
    // into bank, which is partly overwritten if a later one fails.
    Outcome o = receiveFrameByte(d, bank[static_cast<size_t>(i)], kFrameSize - i);
    if (o != Outcome::Ok) return o;
  }
  uint8_t sum = 0;
  Outcome o = receiveFrameByte(d, sum, 1);
  if (o != Outcome::Ok) return o;
  return sum == checksum(bank) ? Outcome::Ok : Outcome::TransferError;
}

Outcome sendFrame(Driver& d, const Bank& bank) {
  // A late answer to an earlier request, or a second echo, is no acknowledgement.
  d.dropInput();
  // One write: the device takes the frame without a pause between its bytes.
  std::array<uint8_t, kFrameSize> frame{};
  std::copy(bank.begin(), bank.begin() + kFrameData, frame.begin());
  frame[kFrameData] = checksum(bank);
  d.rsout(frame.data(), kFrameSize);
  d.delay(kUploadPauseMs);
  int r = d.rsin();
  // The device's answer alone decides success; a key or a time-out here counts as TransferError.
  if (r == kAcknowledge) return Outcome::Ok;
  return r == COM_NOPORT ? Outcome::NoPort : Outcome::TransferError;
}

Upload uploadSettings(Driver& d, Bank& bank, const uint8_t* settings, bool frameAfterBreak,
                      const std::function<void(Outcome)>& handshakeFailed) {
  ExchangeScope traced(d.trace(), "settings-upload");
  bank[kClockMinute] = kNotCarried;
  bank[kClockHour] = kNotCarried;
  std::copy(settings, settings + kSettingsSize, bank.begin() + kSettingsAt);
  Upload u{handshakeOutcome(d.sync(kWriteRequest, kWriteRequest)), std::nullopt};
  // Only this case skips the frame. After a time-out or a missing port the callback is told first,
  // and the frame is still tried.
  if (u.handshake == Outcome::UserBreak && !frameAfterBreak) return u;
  if (u.handshake != Outcome::Ok && handshakeFailed) handshakeFailed(u.handshake);
  d.delay(kUploadPauseMs);
  u.frame = sendFrame(d, bank);
  return u;
}

Upload uploadClock(Driver& d, Bank& bank, uint8_t perc, uint8_t ora, const std::function<bool()>& beforeFrame) {
  ExchangeScope traced(d.trace(), "clock-upload");
  bank[kClockMinute] = perc;
  bank[kClockHour] = ora;
  std::fill(bank.begin() + kSettingsAt, bank.begin() + kFrameData, kNotCarried);
  Upload u{handshakeOutcome(d.sync(kWriteRequest, kWriteRequest)), std::nullopt};
  // Unlike the settings upload, a failed handshake sends no frame. beforeFrame is asked only after
  // a good one, and its false leaves u.frame empty.
  if (u.handshake == Outcome::Ok && (!beforeFrame || beforeFrame())) u.frame = sendFrame(d, bank);
  return u;
}

}  // namespace device
