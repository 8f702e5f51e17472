#include "platform/input_decoder.h"

#include "platform/codepage.h"
#include "platform/keys.h"

namespace platform {
namespace {

constexpr char kEsc = '\x1b';
// Longest control sequence worth waiting for; anything longer is noise.
constexpr size_t kMaxSequence = 48;

// A parsed control sequence: ESC [ or ESC O, parameters, intermediates, final byte.
struct Sequence {
  char marker = 0;  // private marker such as '<' or '?'
  int params[8] = {};
  int count = 0;  // parameters given
  bool intermediates = false;
  bool unusual = false;  // sub-parameters or too many parameters
  char final = 0;
  int param(int i, int fallback) const { return i < count && params[i] > 0 ? params[i] : fallback; }
};

enum class Parse { Complete, Incomplete, Broken };

// Parses s from position i (just after ESC [ or ESC O) up to the final byte; len gets the
// length of the whole sequence, or of the part to drop when it is broken.
Parse parseSequence(std::string_view s, size_t i, Sequence& seq, size_t& len) {
  if (i < s.size() && s[i] >= '<' && s[i] <= '?') seq.marker = s[i++];
  bool inNumber = false;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') {
      if (!inNumber) {
        if (seq.count == 8)
          seq.unusual = true;
        else
          ++seq.count;
        inNumber = true;
      }
      int& p = seq.params[seq.count - 1];
      if (p < 100000) p = p * 10 + (c - '0');
    } else if (c == ';') {
      if (!inNumber) {
        if (seq.count == 8)
          seq.unusual = true;
        else
          ++seq.count;
      }
      inNumber = false;
    } else if (c == ':' || (c >= '<' && c <= '?')) {
      seq.unusual = true;
    } else if (c == '$' && !seq.marker) {
      // rxvt ends shifted keys with '$' (ESC [ 2 $ is Shift+Ins).
      seq.final = '$';
      len = i + 1;
      return Parse::Complete;
    } else if (c >= 0x20 && c <= 0x2F) {
      seq.intermediates = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      seq.final = static_cast<char>(c);
      len = i + 1;
      return Parse::Complete;
    } else {
      len = i;  // a control or 8-bit byte cuts the sequence off; it is decoded on its own
      return Parse::Broken;
    }
  }
  if (s.size() >= kMaxSequence) {
    len = s.size();
    return Parse::Broken;
  }
  return Parse::Incomplete;
}

// Modifier parameter of xterm-style sequences (1 + bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta;
// the progressive keyboard protocol adds 32 Meta and the lock keys 64 and 128).
uint8_t modifiers(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  uint8_t m = 0;
  if (bits & 1) m |= kbLeftShift;
  if (bits & (2 | 8 | 32)) m |= kbAltShift;
  if (bits & 4) m |= kbCtrlShift;
  return m;
}

void emitKey(std::vector<InputEvent>& out, uint16_t code, uint8_t mods = 0) {
  InputEvent ev;
  ev.kind = InputEvent::Kind::Key;
  ev.keyCode = code;
  ev.controlKeys = mods;
  out.push_back(ev);
}

void emitEditKey(std::vector<InputEvent>& out, EditKey key, uint8_t mods) {
  emitKey(out, editKeyCode(key, mods), mods);
}

void emitFunctionKey(std::vector<InputEvent>& out, int n, uint8_t mods) {
  emitKey(out, functionKeyCode(n, mods), mods);
}

// Keys of the form ESC [ n ~ (and rxvt's ESC [ n $ / ^ / @).
bool emitTildeKey(std::vector<InputEvent>& out, int n, uint8_t mods) {
  switch (n) {
    case 1:
    case 7: emitEditKey(out, EditKey::Home, mods); return true;
    case 4:
    case 8: emitEditKey(out, EditKey::End, mods); return true;
    case 2: emitEditKey(out, EditKey::Ins, mods); return true;
    case 3: emitEditKey(out, EditKey::Del, mods); return true;
    case 5: emitEditKey(out, EditKey::PgUp, mods); return true;
    case 6: emitEditKey(out, EditKey::PgDn, mods); return true;
    case 23: emitFunctionKey(out, 11, mods); return true;
    case 24: emitFunctionKey(out, 12, mods); return true;
    default: break;
  }
  if (n >= 11 && n <= 15) {
    emitFunctionKey(out, n - 10, mods);
    return true;
  }
  if (n >= 17 && n <= 21) {
    emitFunctionKey(out, n - 11, mods);
    return true;
  }
  return false;
}

// Letter finals shared by ESC [ and ESC O: arrows, Home/End and F1..F4.
bool emitLetterKey(std::vector<InputEvent>& out, char final, uint8_t mods) {
  switch (final) {
    case 'A': emitEditKey(out, EditKey::Up, mods); return true;
    case 'B': emitEditKey(out, EditKey::Down, mods); return true;
    case 'C': emitEditKey(out, EditKey::Right, mods); return true;
    case 'D': emitEditKey(out, EditKey::Left, mods); return true;
    case 'H': emitEditKey(out, EditKey::Home, mods); return true;
    case 'F': emitEditKey(out, EditKey::End, mods); return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': emitFunctionKey(out, final - 'P' + 1, mods); return true;
    default: return false;
  }
}

// The progressive keyboard protocol's CSI code ; modifiers u: a Unicode key or one of its
// private-use numbers for the keypad.
void emitCodeKey(std::vector<InputEvent>& out, int code, uint8_t mods) {
  bool alt = mods & kbAltShift, ctrl = mods & kbCtrlShift;
  switch (code) {
    case 27: emitKey(out, kbEsc, mods); return;
    case 13:
    case 57414: emitKey(out, kbEnter, mods); return;  // Enter, keypad Enter
    case 9: emitKey(out, (mods & kbShift) ? kbShiftTab : kbTab, mods); return;
    case 127: emitKey(out, kbBack, mods); return;
    case 32:
      if (alt)
        emitKey(out, kbAltSpace, mods);
      else if (!ctrl)
        emitKey(out, ' ', mods);
      return;
    case 57417: emitEditKey(out, EditKey::Left, mods); return;
    case 57418: emitEditKey(out, EditKey::Right, mods); return;
    case 57419: emitEditKey(out, EditKey::Up, mods); return;
    case 57420: emitEditKey(out, EditKey::Down, mods); return;
    case 57421: emitEditKey(out, EditKey::PgUp, mods); return;
    case 57422: emitEditKey(out, EditKey::PgDn, mods); return;
    case 57423: emitEditKey(out, EditKey::Home, mods); return;
    case 57424: emitEditKey(out, EditKey::End, mods); return;
    case 57425: emitEditKey(out, EditKey::Ins, mods); return;
    case 57426: emitEditKey(out, EditKey::Del, mods); return;
    default: break;
  }
  // The keypad's digits and signs (57399..57416) type as their characters.
  static constexpr char kKeypadText[] = "0123456789./*-+\r=,";
  if (code >= 57399 && code <= 57416) code = kKeypadText[code - 57399];
  if (code >= 'a' && code <= 'z') {
    if (alt && !ctrl)
      emitKey(out, altCodeForLetter(static_cast<char>(code)), mods);
    else if (ctrl && !alt)
      emitKey(out, static_cast<uint16_t>(code - 'a' + 1), mods);  // as its control character
    else if (!alt)
      emitKey(out, static_cast<uint16_t>((mods & kbShift) ? code - 'a' + 'A' : code), mods);
  } else if (code > 32 && code < 127 && !alt && !ctrl) {
    emitKey(out, static_cast<uint16_t>(code), mods);
  }
  // Anything else (Alt or Ctrl with a digit or sign, media and modifier keys) has no PC code.
}

void decodeCsiKey(const Sequence& seq, std::vector<InputEvent>& out) {
  if (seq.marker || seq.intermediates || seq.unusual) return;
  switch (seq.final) {
    case '~': emitTildeKey(out, seq.param(0, 0), modifiers(seq.param(1, 1))); return;
    case '$': emitTildeKey(out, seq.param(0, 0), kbLeftShift); return;
    case '^': emitTildeKey(out, seq.param(0, 0), kbCtrlShift); return;
    case '@': emitTildeKey(out, seq.param(0, 0), kbCtrlShift | kbLeftShift); return;
    case 'Z': emitKey(out, kbShiftTab, kbLeftShift); return;
    case 'u': emitCodeKey(out, seq.param(0, 0), modifiers(seq.param(1, 1))); return;
    // rxvt's shifted arrows.
    case 'a': emitEditKey(out, EditKey::Up, kbLeftShift); return;
    case 'b': emitEditKey(out, EditKey::Down, kbLeftShift); return;
    case 'c': emitEditKey(out, EditKey::Right, kbLeftShift); return;
    case 'd': emitEditKey(out, EditKey::Left, kbLeftShift); return;
    default: emitLetterKey(out, seq.final, modifiers(seq.param(1, 1))); return;
  }
}

void decodeSs3Key(const Sequence& seq, std::vector<InputEvent>& out) {
  if (seq.marker || seq.intermediates || seq.unusual) return;
  // Old xterms put the modifier alone (ESC O 2 P), newer ones after a 1 (ESC O 1;2P).
  uint8_t mods = seq.count ? modifiers(seq.params[seq.count - 1]) : 0;
  char f = seq.final;
  if (emitLetterKey(out, f, mods)) return;
  if (f == 'M') {
    emitKey(out, kbEnter, mods);
  } else if (f >= 'a' && f <= 'd') {
    // rxvt's Ctrl+arrows.
    static constexpr EditKey arrows[] = {EditKey::Up, EditKey::Down, EditKey::Right, EditKey::Left};
    emitEditKey(out, arrows[f - 'a'], kbCtrlShift);
  } else if (f >= 'j' && f <= 'y') {
    // The keypad in application mode: * + , - . / 0..9
    emitKey(out, static_cast<uint8_t>("*+,-./0123456789"[f - 'j']));
  } else if (f == 'X') {
    emitKey(out, '=');
  }
}

// Length of the UTF-8 character that starts with lead byte c; 0 for a byte that cannot
// start one.
size_t utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

InputDecoder::InputDecoder(std::string_view codeSet) : charset_(ByteCharset::forCodeSet(codeSet)) {}

void InputDecoder::setOrigin(int x, int y) {
  originX_ = x;
  originY_ = y;
}

void InputDecoder::feed(std::string_view bytes, int64_t nowUs, std::vector<InputEvent>& out) {
  if (bytes.empty()) return;
  // Bytes that waited past the timeout belong to no sequence with the new ones.
  if (!buf_.empty() && nowUs >= pendingDeadlineUs()) flush(out);
  if (buf_.empty()) pendingSinceUs_ = nowUs;
  buf_.append(bytes);
  size_t pos = 0;
  while (pos < buf_.size()) {
    size_t n = decodeUnit(std::string_view(buf_).substr(pos), nowUs, out);
    if (n == 0) break;
    pos += n;
  }
  if (pos > 0) {
    buf_.erase(0, pos);
    pendingSinceUs_ = nowUs;
  }
}

void InputDecoder::flush(std::vector<InputEvent>& out) {
  if (buf_ == "\x1b")
    emitKey(out, kbEsc);
  else if (buf_ == "\x1bO")
    emitKey(out, kbAltO, kbAltShift);
  buf_.clear();
  afterCr_ = false;
}

size_t InputDecoder::decodeUnit(std::string_view s, int64_t nowUs, std::vector<InputEvent>& out) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  bool afterCr = afterCr_;
  afterCr_ = c == '\r';
  if (c == kEsc) return decodeEscape(s, nowUs, out);
  if (c == '\r') {
    emitKey(out, kbEnter);
  } else if (c == '\n') {
    if (!afterCr) emitKey(out, kbEnter);  // CR LF is one Enter
  } else if (c == '\t') {
    emitKey(out, kbTab);
  } else if (c == 0x7F || c == 0x08) {
    emitKey(out, kbBack);
  } else if (c == 0) {
    // Ctrl+Space: no PC key.
  } else if (c < 0x20) {
    emitKey(out, c, kbCtrlShift);  // Ctrl+letter: character 1..26
  } else if (c < 0x80) {
    emitKey(out, c);
  } else if (charset_) {
    int b = unicodeToCp(charset_->unicode(c));
    if (b >= 0x20 && b != 0x7F) emitKey(out, static_cast<uint16_t>(b));
  } else {
    size_t len = utf8Length(c);
    if (len == 0) return 1;  // stray continuation or invalid byte
    char32_t u = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      if (k >= s.size()) return 0;
      unsigned char cc = static_cast<unsigned char>(s[k]);
      if ((cc & 0xC0) != 0x80) return k;  // cut off: drop what came so far
      u = (u << 6) | (cc & 0x3F);
    }
    int b = unicodeToCp(u);
    // Characters that would collide with control keys are not text.
    if (b >= 0x20 && b != 0x7F) emitKey(out, static_cast<uint16_t>(b));
    return len;
  }
  return 1;
}

size_t InputDecoder::decodeEscape(std::string_view s, int64_t nowUs, std::vector<InputEvent>& out) {
  if (s.size() < 2) return 0;
  unsigned char n = static_cast<unsigned char>(s[1]);
  if (n == '[' || n == 'O') {
    if (n == '[' && s.size() >= 3 && s[2] == 'M') return decodeX10Mouse(s, nowUs, out);
    if (n == '[' && s.size() >= 3 && s[2] == '[') {
      // Linux console: ESC [ [ A .. E are F1..F5.
      if (s.size() < 4) return 0;
      if (s[3] >= 'A' && s[3] <= 'E') emitFunctionKey(out, s[3] - 'A' + 1, 0);
      return 4;
    }
    Sequence seq;
    size_t len = 0;
    switch (parseSequence(s, 2, seq, len)) {
      case Parse::Incomplete: return 0;
      case Parse::Broken: return len;
      case Parse::Complete: break;
    }
    if (n == '[' && seq.marker == '?' && (seq.final == 'u' || seq.final == 'c') &&
        keyboardProtocol_ == KeyboardProtocol::Unknown) {
      // Answers to the start-up queries: the keyboard protocol's flags, then the device
      // attributes that every terminal sends.
      keyboardProtocol_ = seq.final == 'u' ? KeyboardProtocol::Offered : KeyboardProtocol::Absent;
    } else if (n == 'O') {
      decodeSs3Key(seq, out);
    } else if (seq.marker == '<' && (seq.final == 'M' || seq.final == 'm') && seq.count == 3 && !seq.intermediates &&
               !seq.unusual) {
      // SGR mouse: ESC [ < b ; col ; row M (press, move) or m (release).
      int b = seq.params[0];
      uint8_t mods =
          static_cast<uint8_t>(((b & 4) ? kbLeftShift : 0) | ((b & 8) ? kbAltShift : 0) | ((b & 16) ? kbCtrlShift : 0));
      static constexpr uint8_t kButtons[] = {mbLeftButton, mbMiddleButton, mbRightButton, 0};
      uint8_t button = kButtons[b & 3];
      if (b & (64 | 128)) {
        // Wheel and extra buttons: not PC mouse events.
      } else if (seq.final == 'm') {
        mouse(MouseAction::Release, button, seq.params[1], seq.params[2], mods, nowUs, out);
      } else if (b & 32) {
        mouse(MouseAction::Move, button, seq.params[1], seq.params[2], mods, nowUs, out);
      } else if (button) {
        mouse(MouseAction::Press, button, seq.params[1], seq.params[2], mods, nowUs, out);
      }
    } else {
      decodeCsiKey(seq, out);
    }
    return len;
  }
  if (n == kEsc) {
    // ESC ESC: the first is the Esc key, the second starts anew.
    emitKey(out, kbEsc);
    return 1;
  }
  // ESC prefix: Alt with the next key.
  if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
    emitKey(out, altCodeForLetter(static_cast<char>(n)), kbAltShift);
    return 2;
  }
  if (n == ' ') {
    emitKey(out, kbAltSpace, kbAltShift);
    return 2;
  }
  if (n < 0x80) return 2;  // Alt with a key that has no PC code
  size_t len = utf8Length(n);
  if (len == 0) return 2;
  if (s.size() < 1 + len) return 0;
  return 1 + len;  // Alt with an accented letter: no PC code either
}

size_t InputDecoder::decodeX10Mouse(std::string_view s, int64_t nowUs, std::vector<InputEvent>& out) {
  // ESC [ M b col row, each byte 32 more than its value.
  if (s.size() < 6) return 0;
  int b = static_cast<unsigned char>(s[3]) - 32;
  int col = static_cast<unsigned char>(s[4]) - 32;
  int row = static_cast<unsigned char>(s[5]) - 32;
  if (b < 0 || (b & (64 | 128))) return 6;
  uint8_t mods =
      static_cast<uint8_t>(((b & 4) ? kbLeftShift : 0) | ((b & 8) ? kbAltShift : 0) | ((b & 16) ? kbCtrlShift : 0));
  static constexpr uint8_t kButtons[] = {mbLeftButton, mbMiddleButton, mbRightButton, 0};
  uint8_t button = kButtons[b & 3];
  if (b & 32)
    mouse(MouseAction::Move, button, col, row, mods, nowUs, out);
  else if (button == 0)
    mouse(MouseAction::Release, 0, col, row, mods, nowUs, out);  // X10 does not say which
  else
    mouse(MouseAction::Press, button, col, row, mods, nowUs, out);
  return 6;
}

void InputDecoder::mouse(MouseAction action, uint8_t button, int col, int row, uint8_t mods, int64_t nowUs,
                         std::vector<InputEvent>& out) {
  int x = col - 1 - originX_;
  int y = row - 1 - originY_;
  bool inside = x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
  InputEvent ev;
  ev.controlKeys = mods;
  ev.x = x < 0 ? 0 : x >= kScreenWidth ? kScreenWidth - 1 : x;
  ev.y = y < 0 ? 0 : y >= kScreenHeight ? kScreenHeight - 1 : y;
  switch (action) {
    case MouseAction::Press:
      // A press outside the screen is dropped, and so are its later moves and release.
      if (!inside) return;
      delivered_ |= button;
      ev.kind = InputEvent::Kind::MouseDown;
      if (button == mbLeftButton) {
        ev.doubleClick =
            !lastLeftWasDouble_ && x == lastLeftX_ && y == lastLeftY_ && nowUs - lastLeftPressUs_ <= kDoubleClickUs;
        lastLeftWasDouble_ = ev.doubleClick;
        lastLeftPressUs_ = nowUs;
        lastLeftX_ = x;
        lastLeftY_ = y;
      }
      break;
    case MouseAction::Release: {
      uint8_t released = button ? (delivered_ & button) : delivered_;
      if (!released) return;
      delivered_ &= static_cast<uint8_t>(~released);
      ev.kind = InputEvent::Kind::MouseUp;
      break;
    }
    case MouseAction::Move:
      if (!delivered_) return;
      ev.kind = InputEvent::Kind::MouseMove;
      break;
  }
  ev.buttons = delivered_;
  out.push_back(ev);
}

}  // namespace platform
