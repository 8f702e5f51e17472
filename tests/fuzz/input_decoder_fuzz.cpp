// libFuzzer target: the terminal input decoder on arbitrary bytes, cut into arbitrary
// chunks that arrive at arbitrary times. Built and run by scripts/fuzz.sh.
//
// Input: origin x, origin y (its top bit: the terminal is an ISO-8859-2 one, not
// UTF-8), then records of one control byte and its payload. The
// control byte's low nibble is the payload length (0..15), its high nibble picks how
// much time passes before it. A record without payload is silence: the terminal flushes
// what is waiting once its deadline has passed (or at once for the shortest step).
//
// Besides the sanitizers it checks every event (kind, key code, modifiers, mouse cell
// and buttons against the presses that were passed on) and that the same bytes give
// the same events however they are cut, when they all arrive at one time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_decoder.h"
#include "platform/keys.h"

using platform::InputDecoder;
using platform::InputEvent;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Time steps around every bound the decoder knows.
constexpr int64_t kSteps[16] = {0,       1,       999,     20'000,  39'999,  40'000,  40'001,    100'000,
                                399'999, 400'000, 400'001, 499'999, 500'000, 500'001, 5'000'000, int64_t{1} << 40};

constexpr uint8_t kModifierBits = platform::kbShift | platform::kbCtrlShift | platform::kbAltShift;
constexpr uint8_t kButtonBits = platform::mbLeftButton | platform::mbRightButton | platform::mbMiddleButton;

// A key code a PC keyboard can produce.
bool saneKey(const InputEvent& e) {
  const uint16_t code = e.keyCode;
  const unsigned scan = code >> 8, ch = code & 0xFF;
  if (scan == 0) {
    if (ch >= 0x20) return ch != 0x7F;                          // text: a code-page byte
    return ch != 0 && (e.controlKeys & platform::kbCtrlShift);  // Ctrl+letter
  }
  if (code == platform::kbEsc || code == platform::kbEnter || code == platform::kbTab || code == platform::kbBack)
    return true;
  if (ch != 0 || scan < 0x02 || scan > 0xA3) return false;
  // An Alt+letter code comes only with Alt held.
  return platform::letterForAltCode(code) == 0 || (e.controlKeys & platform::kbAltShift);
}

// Checks each event against the ones before it.
class EventChecker {
 public:
  void operator()(const InputEvent& e) {
    check((e.controlKeys & ~kModifierBits) == 0 && (e.buttons & ~kButtonBits) == 0);
    switch (e.kind) {
      case InputEvent::Kind::Key: check(saneKey(e) && e.x == 0 && e.y == 0 && e.buttons == 0 && !e.doubleClick); return;
      case InputEvent::Kind::MouseDown:
        check((e.buttons & held_) == held_ && e.buttons != 0);
        // Two double clicks never follow each other.
        check(!e.doubleClick || ((e.buttons & platform::mbLeftButton) && !lastDownDouble_));
        lastDownDouble_ = e.doubleClick;
        break;
      case InputEvent::Kind::MouseUp:
        // Only a button whose press was passed on is released.
        check((e.buttons & held_) == e.buttons && e.buttons != held_ && !e.doubleClick);
        break;
      case InputEvent::Kind::MouseMove: check(e.buttons == held_ && held_ != 0 && !e.doubleClick); break;
      default: check(false);
    }
    check(e.x >= 0 && e.x < platform::kScreenWidth && e.y >= 0 && e.y < platform::kScreenHeight);
    held_ = e.buttons;
  }

 private:
  uint8_t held_ = 0;
  bool lastDownDouble_ = false;
};

bool sameEvents(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].keyCode != b[i].keyCode || a[i].controlKeys != b[i].controlKeys ||
        a[i].x != b[i].x || a[i].y != b[i].y || a[i].buttons != b[i].buttons || a[i].doubleClick != b[i].doubleClick)
      return false;
  return true;
}

// A control sequence that outgrows the decoder's limit before its final byte is dropped
// in parts whose size depends on how the bytes came; such input is left out of the
// comparison of cuts. Parameters and intermediates are bytes 0x20..0x3F.
bool mayHoldOverlongSequence(std::string_view bytes) {
  int run = 0;
  for (unsigned char c : bytes) {
    run = (c >= 0x20 && c <= 0x3F) ? run + 1 : 0;
    if (run >= 40) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int originX = data[0], originY = data[1] & 0x7F;
  // Made once: a decoder's character set comes from iconv.
  static const InputDecoder utf8("UTF-8"), latin2("ISO-8859-2");
  const InputDecoder& fresh = (data[1] & 0x80) ? latin2 : utf8;

  InputDecoder timed = fresh;
  timed.setOrigin(originX, originY);
  EventChecker checker;
  std::vector<InputEvent> events;
  std::vector<std::string_view> chunks;
  int64_t now = 1'000'000;
  auto checkNew = [&](size_t from) {
    for (size_t i = from; i < events.size(); ++i) checker(events[i]);
    check(!timed.escapePending() || timed.pending());
  };

  for (size_t pos = 2; pos < size;) {
    const uint8_t control = data[pos++];
    const size_t length = std::min<size_t>(control & 0x0F, size - pos);
    now += kSteps[control >> 4];
    const size_t before = events.size();
    if (length == 0) {
      if (control == 0 || (timed.pending() && now >= timed.pendingDeadlineUs())) {
        timed.flush(events);
        check(!timed.pending());
      }
    } else {
      const std::string_view chunk(reinterpret_cast<const char*>(data + pos), length);
      chunks.push_back(chunk);
      timed.feed(chunk, now, events);
      pos += length;
    }
    checkNew(before);
  }
  const size_t before = events.size();
  timed.flush(events);
  checkNew(before);
  check(!timed.pending());

  // The same bytes at one time, whole and in the chunks above.
  std::string whole;
  for (std::string_view c : chunks) whole += c;
  if (mayHoldOverlongSequence(whole)) return 0;
  InputDecoder atOnce = fresh, inChunks = fresh;
  atOnce.setOrigin(originX, originY);
  inChunks.setOrigin(originX, originY);
  std::vector<InputEvent> fromWhole, fromChunks;
  atOnce.feed(whole, now, fromWhole);
  atOnce.flush(fromWhole);
  for (std::string_view c : chunks) inChunks.feed(c, now, fromChunks);
  inChunks.flush(fromChunks);
  check(sameEvents(fromWhole, fromChunks));
  EventChecker wholeChecker;
  for (const InputEvent& e : fromWhole) wholeChecker(e);
  return 0;
}
