// Turns the bytes a terminal sends into input events with PC key codes. No I/O: the
// caller feeds bytes together with the time they arrived and decides when silence has
// lasted long enough to take a lone ESC as the Esc key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/terminal.h"

namespace platform {

class InputDecoder {
 public:
  // codeSet: what the terminal sends text in (see ByteCharset); bytes of an 8-bit set
  // are its letters, anything else is read as UTF-8.
  explicit InputDecoder(std::string_view codeSet = "UTF-8");

  // A lone ESC followed by this much silence is the Esc key, not the start of a sequence:
  // short enough that Esc reaches the screen within 20 ms. (A terminal in the progressive
  // keyboard protocol sends Esc as CSI 27 u: no wait at all.)
  static constexpr int64_t kEscTimeoutUs = 18'000;
  // A sequence under way (ESC [ and more) is only given up after this much silence: over a
  // slow link its rest may come late, and must not turn into stray keys.
  static constexpr int64_t kSequenceTimeoutUs = 500'000;
  // A second left press on the same cell within this time is a double click.
  static constexpr int64_t kDoubleClickUs = 400'000;

  // Where the screen's top-left cell lies in the terminal (0-based cells). Mouse reports
  // are taken relative to it; presses outside the 80x25 area are dropped.
  void setOrigin(int x, int y);

  // Decodes bytes that arrived at nowUs (monotonic clock) and appends the complete
  // events to out. An incomplete sequence at the end waits for more bytes or flush().
  void feed(std::string_view bytes, int64_t nowUs, std::vector<InputEvent>& out);

  // Bytes of an unfinished sequence are waiting.
  bool pending() const { return !buf_.empty(); }
  // When the waiting bytes are to be decided by flush().
  int64_t pendingDeadlineUs() const {
    bool underWay = buf_.size() > 2 && buf_[0] == '\x1b' && buf_[1] == '[';
    return pendingSinceUs_ + (underWay ? kSequenceTimeoutUs : kEscTimeoutUs);
  }
  // The waiting bytes are a lone ESC, which will be the Esc key unless more follows.
  bool escapePending() const { return buf_ == "\x1b"; }
  // Decides what is waiting after silence: a lone ESC is Esc, ESC O is Alt+O, anything
  // else cut off (a partial sequence or character) is dropped.
  void flush(std::vector<InputEvent>& out);
  // Forgets the waiting bytes.
  void dropPending() { buf_.clear(); }

  // The terminal's answer to the progressive keyboard protocol's query (CSI ? u) sent
  // with a device-attributes request (CSI c) after it: Offered when the protocol's flags
  // came back before the device attributes, Absent when the device attributes came alone.
  enum class KeyboardProtocol : uint8_t { Unknown, Offered, Absent };
  KeyboardProtocol keyboardProtocol() const { return keyboardProtocol_; }

 private:
  enum class MouseAction { Press, Release, Move };

  // Decodes one unit at the start of s: returns the bytes it took, 0 when incomplete.
  size_t decodeUnit(std::string_view s, int64_t nowUs, std::vector<InputEvent>& out);
  size_t decodeEscape(std::string_view s, int64_t nowUs, std::vector<InputEvent>& out);
  size_t decodeX10Mouse(std::string_view s, int64_t nowUs, std::vector<InputEvent>& out);
  void mouse(MouseAction action, uint8_t button, int col, int row, uint8_t mods, int64_t nowUs,
             std::vector<InputEvent>& out);

  std::optional<ByteCharset> charset_;
  std::string buf_;
  int64_t pendingSinceUs_ = 0;
  bool afterCr_ = false;  // the last unit was CR: a following LF belongs to it
  int originX_ = 0;
  int originY_ = 0;
  uint8_t delivered_ = 0;  // buttons whose press was passed on and not yet released
  int64_t lastLeftPressUs_ = 0;
  int lastLeftX_ = -1;
  int lastLeftY_ = -1;
  bool lastLeftWasDouble_ = false;
  KeyboardProtocol keyboardProtocol_ = KeyboardProtocol::Unknown;
};

}  // namespace platform
