// The conversation with the thermostat over the driver, without any user interface:
// each exchange is one handshake and one 11-byte frame (ten data bytes and their sum)
// on the driver given, named in that driver's trace, and reports an outcome that the device dialog turns into a message
// box.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace device {

class Driver;

// Control bytes on the line.
constexpr uint8_t kReadRequest = 0x0A;   // PC: send me the frame
constexpr uint8_t kReadAnswer = 0xAA;    // device: the frame follows
constexpr uint8_t kWriteRequest = 0x0C;  // PC: a frame follows; the device echoes it
constexpr uint8_t kAcknowledge = 0x55;   // device: frame taken

// Frame layout: minute and hour (BCD), the eight settings bytes, the checksum.
constexpr int kFrameData = 10;
constexpr int kFrameSize = 11;
constexpr int kClockMinute = 0, kClockHour = 1, kSettingsAt = 2, kSettingsSize = 8;
constexpr uint8_t kNotCarried = 0xFF;  // upload bytes the exchange does not carry

// Pauses of the uploads: after the write handshake, and before the acknowledgement.
constexpr int kUploadPauseMs = 20;

// The frame buffer: bytes 0..9 hold the frame data; 10..13 play no part.
using Bank = std::array<uint8_t, 14>;

// Sum of the ten data bytes modulo 256.
uint8_t checksum(const uint8_t* data);
inline uint8_t checksum(const Bank& bank) { return checksum(bank.data()); }

enum class Outcome : uint8_t {
  Ok,
  UserBreak,      // a key stopped the handshake (the key is still waiting)
  Timeout,        // the handshake gave up
  NoPort,         // the port could not be opened or went away: Driver::portError() says why
  TransferError,  // the frame was broken or not acknowledged
};

// What a handshake result (0, COM_USER_BREAK, COM_TIMEOUT, COM_NOPORT) means.
Outcome handshakeOutcome(int syncResult);

// Read exchange: drops one waiting key, handshakes 0x0A/0xAA and receives ten bytes and
// the checksum into bank. A key or a time-out in place of any frame byte fails the read
// (transferError); nothing is made up for a missing byte. On ok, bank bytes 0..9 hold
// the device's clock and settings.
Outcome readExchange(Driver& d, Bank& bank);

// Sends bank bytes 0..9 and their checksum, waits, and expects the acknowledgement:
// ok, noPort when the line went away, transferError otherwise. Only a byte received
// after the frame started counts.
Outcome sendFrame(Driver& d, const Bank& bank);

struct Upload {
  Outcome handshake;
  std::optional<Outcome> frame;  // empty when no frame was sent
};

// Settings upload: bank ← FF FF and the eight settings bytes; handshake 0x0C/0x0C; the
// frame goes out after the pause even when the handshake failed, unless a key stopped
// the handshake and frameAfterBreak is false (the command line: a stop signal must not
// upload). A failed handshake is told to `handshakeFailed` first, before the pause and
// the frame (the dialog shows its box there, so that the frame's outcome comes after it).
Upload uploadSettings(Driver& d, Bank& bank, const uint8_t* settings, bool frameAfterBreak = true,
                      const std::function<void(Outcome)>& handshakeFailed = {});

// Clock upload: bank ← minute, hour (BCD) and eight FF; handshake 0x0C/0x0C; the frame
// goes out only after a successful handshake: at once, or when beforeFrame (given) has
// returned true; it may wait for the moment the frame is due, and false sends none.
Upload uploadClock(Driver& d, Bank& bank, uint8_t perc, uint8_t ora, const std::function<bool()>& beforeFrame = {});

}  // namespace device
