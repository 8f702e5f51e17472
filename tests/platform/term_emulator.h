// A small VT/xterm model for the tests: applies the bytes a terminal backend writes and
// keeps the resulting cells, so tests check what a user would see. It understands exactly
// the controls our writer and backend may send and records anything else as an error.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/screen.h"

namespace testterm {

// Bytes go in through feed(), which gathers them in pending_ and lets step() take one character or
// control at a time off the front; an item that is cut short stays there for the next feed.
// Printable characters reach the cells through put() in the colours sgr() last set, while escape()
// moves the cursor, switches modes and queues answers. Input it does not know adds a line to
// errors_ and the run goes on, so a test has to look at errors() as well as at the cells. The code
// set and the keyboard protocol must be chosen before the bytes that depend on them are fed.
class Emulator {
 public:
  struct Cell {
    char32_t ch = U' ';
    int fg = -1;  // ANSI colour 0..15, -1 the terminal's default
    int bg = -1;
  };

  Emulator(int cols, int rows) { resize(cols, rows); }

  // Takes bytes from 0x80 up as characters of an 8-bit code set (as iconv names it)
  // in place of UTF-8.
  void useCodeSet(const char* codeSet) {
    // A table that is not empty is what turns step() away from UTF-8. It is filled with zeros
    // first, so after a failed iconv_open each high byte is also reported as not in the code set.
    eightBit_.assign(128, 0);
    // The byte order is named so that iconv writes no byte order mark and the shifts below hold on
    // any host.
    iconv_t cd = iconv_open("UTF-32LE", codeSet);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      errors_.push_back(std::string("no such code set: ") + codeSet);
      return;
    }
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[4];
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 1, ol = sizeof out;
      // Back to the initial state, so that a byte which failed or began a longer character cannot
      // affect the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Only a byte that fills exactly one four-byte unit counts; the others keep 0, which step()
      // reports.
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0)
        eightBit_[static_cast<size_t>(b - 0x80)] =
            static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    }
    iconv_close(cd);
  }

  // Old contents are not reflowed: the cells become default blanks and the cursor goes home, while
  // colours and modes stay as they were.
  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    cells_.assign(static_cast<size_t>(cols * rows), Cell{});
    x_ = y_ = 0;
  }

  void feed(std::string_view bytes) {
    pending_.append(bytes);
    size_t i = 0;
    while (i < pending_.size()) {
      size_t n = step(std::string_view(pending_).substr(i));
      // The tail stays in pending_ and is parsed again from its start: "\x1b[1" followed by "A" in
      // a later call acts as one sequence.
      if (n == 0) break;
      i += n;
    }
    pending_.erase(0, i);
  }

  // There is no range check; x and y must lie inside the current size.
  const Cell& at(int x, int y) const { return cells_[static_cast<size_t>(y * cols_ + x)]; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int cursorX() const { return x_; }
  int cursorY() const { return y_; }
  bool cursorVisible() const { return cursorVisible_; }
  int cursorShape() const { return cursorShape_; }  // DECSCUSR value, 0 default
  bool altScreen() const { return altScreen_; }
  bool autowrap() const { return autowrap_; }
  bool mouseSgr() const { return mouseSgr_; }
  bool mouseButtons() const { return mouseButtons_; }
  bool decGraphics() const { return decGraphics_; }
  // Tells of the colours the next character will get, not of a cell.
  bool defaultColours() const { return fg_ < 0 && bg_ < 0; }
  const std::vector<std::string>& errors() const { return errors_; }

  // Plays a terminal that speaks the progressive keyboard protocol: it answers the
  // query and keeps a stack of flags for each screen. Every terminal answers a device
  // attributes request.
  void speakKeyboardProtocol(bool on) { keyboardProtocol_ = on; }
  // The keyboard flags in force on the main or the alternate screen, and how many
  // pushes are on its stack.
  int keyboardFlags(bool alternate) const {
    const auto& st = alternate ? altStack_ : mainStack_;
    return st.empty() ? 0 : st.back();
  }
  size_t keyboardPushes(bool alternate) const { return (alternate ? altStack_ : mainStack_).size(); }
  // What the terminal answered since the last call, to be typed back to the program.
  std::string takeAnswers() { return std::exchange(answers_, {}); }

  // Row y as UTF-8 text.
  std::string text(int y, int x0 = 0, int x1 = -1) const {
    if (x1 < 0) x1 = cols_;
    std::string s;
    for (int x = x0; x < x1; ++x) platform::appendUtf8(s, at(x, y).ch);
    return s;
  }
  // Looks at one row at a time, so text that wraps onto the next row is not found.
  bool contains(std::string_view utf8) const {
    for (int y = 0; y < rows_; ++y)
      if (text(y).find(utf8) != std::string::npos) return true;
    return false;
  }

  // The PC attribute a cell shows (its colours mapped back), -1 for default colours.
  int pcAttr(int x, int y) const {
    const Cell& c = at(x, y);
    if (c.fg < 0 || c.bg < 0) return -1;
    // For example fg 3 and bg 4 become 6 and 1, which gives 0x16.
    return (pcColour(c.bg) << 4) | pcColour(c.fg);
  }

  // Differences between the emulated area at (ox, oy) and a screen, as readable lines;
  // empty when the terminal shows the screen exactly (UTF-8 glyphs and colours).
  std::string diff(const platform::Screen& s, int ox = 0, int oy = 0) const {
    // The emulated area must hold the whole screen at this offset, since at() does not check its
    // arguments.
    std::string d;
    for (int y = 0; y < platform::kScreenHeight; ++y)
      for (int x = 0; x < platform::kScreenWidth; ++x) {
        const platform::Cell& want = s.at(x, y);
        const Cell& got = at(ox + x, oy + y);
        char32_t wantCh = platform::cpToUnicode(want.ch);
        // A blank shows no foreground, so only its background is compared, and a space and a
        // no-break space count as the same. Other characters need both colours right.
        bool blank = wantCh == U' ' || wantCh == U'\u00A0';
        bool colours =
            blank ? (got.bg >= 0 && pcColour(got.bg) == (want.attr >> 4)) : pcAttr(ox + x, oy + y) == want.attr;
        bool same = blank ? (got.ch == U' ' || got.ch == U'\u00A0') : got.ch == wantCh;
        if (!same || !colours) {
          char line[96];
          std::snprintf(line, sizeof line, "cell %d,%d: want U+%04X attr %02X, got U+%04X fg %d bg %d\n", x, y,
                        static_cast<unsigned>(wantCh), want.attr, static_cast<unsigned>(got.ch), got.fg, got.bg);
          d += line;
        }
      }
    return d;
  }

 private:
  // ANSI has red as bit 0 and blue as bit 2, the PC the other way round; the table swaps them and
  // the brightness bit 8 passes through. ANSI 12, bright blue, becomes 8 | 1 = 9.
  static int pcColour(int ansi) {
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (ansi & 8) | kPc[ansi & 7];
  }

  void error(std::string_view what, std::string_view bytes) {
    std::string e(what);
    e += ": ";
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c >= 0x7F) {
        static const char* hex = "0123456789abcdef";
        e += "\\x";
        e.push_back(hex[c >> 4]);
        e.push_back(hex[c & 15]);
      } else {
        e.push_back(static_cast<char>(c));
      }
    }
    errors_.push_back(e);
  }

  // The wrap is delayed as on a VT: on 80 columns the 80th character leaves the cursor at x 79
  // with wrapPending_ set, and only the 81st moves to the next row. On the bottom row nothing
  // scrolls, so the wrapped text overwrites that same row. With autowrap off, further characters
  // overwrite the last column.
  void put(char32_t ch) {
    if (wrapPending_ && autowrap_) {
      x_ = 0;
      if (y_ + 1 < rows_) ++y_;
      wrapPending_ = false;
    }
    Cell& c = cells_[static_cast<size_t>(y_ * cols_ + x_)];
    c.ch = ch;
    c.fg = fg_;
    c.bg = bg_;
    if (x_ + 1 < cols_)
      ++x_;
    else
      wrapPending_ = autowrap_;
  }

  // The DEC special graphics set as tmux, GNU screen and the Linux console map it: the
  // VT100's 0x5F..0x7E and the arrows and block of + , - . 0 as well.
  static char32_t decGlyph(unsigned char c) {
    // Entry 0 is for 0x5F, so 'q' (0x71) finds entry 18, the horizontal line.
    static const char32_t kDec[] = {U' ', U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋',
                                    U'┘', U'┐', U'┌', U'└', U'┼', U'⎺', U'⎻', U'─', U'⎼', U'⎽', U'├',
                                    U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
    if (c >= 0x5F && c <= 0x7E) return kDec[c - 0x5F];
    switch (c) {
      case '+': return U'→';
      case ',': return U'←';
      case '-': return U'↑';
      case '.': return U'↓';
      case '0': return U'▮';
      default: return c;
    }
  }

  // Returns the number of bytes used, or 0 when the item is not complete yet. The view is never
  // empty, as feed() stops at the end. Bad bytes are reported and still used up, otherwise feed()
  // would wait on them for good.
  size_t step(std::string_view s) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == 0x1b) return escape(s);
    if (c == '\r') {
      x_ = 0;
      wrapPending_ = false;
      return 1;
    }
    if (c == '\b') {
      if (x_ > 0) --x_;
      wrapPending_ = false;
      return 1;
    }
    // Moves down without returning to column 0, and does not scroll on the bottom row.
    if (c == '\n') {
      if (y_ + 1 < rows_) ++y_;
      wrapPending_ = false;
      return 1;
    }
    if (c < 0x20 || c == 0x7F) {
      error("control byte", s.substr(0, 1));
      return 1;
    }
    if (c < 0x80) {
      put(decGraphics_ ? decGlyph(c) : c);
      return 1;
    }
    if (!eightBit_.empty()) {
      char32_t u = eightBit_[c - 0x80];
      // The character is put even when unknown, so the text after it keeps its column.
      if (u == 0) error("not in the code set", s.substr(0, 1));
      put(u);
      return 1;
    }
    // The lead byte gives the length; a continuation byte or one from 0xF8 up cannot lead and
    // gives 0.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) {
      error("bad UTF-8", s.substr(0, 1));
      return 1;
    }
    if (s.size() < len) return 0;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
    // C3 A1 that is 3, then (3 << 6) | 0x21 = 0xE1, á.
    char32_t u = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    put(u);
    return len;
  }

  size_t escape(std::string_view s) {
    if (s.size() < 2) return 0;
    char n = s[1];
    if (n == '7') {
      saved_ = {x_, y_, fg_, bg_, decGraphics_};
      return 2;
    }
    if (n == '8') {
      x_ = saved_.x;
      y_ = saved_.y;
      fg_ = saved_.fg;
      bg_ = saved_.bg;
      decGraphics_ = saved_.dec;
      wrapPending_ = false;
      return 2;
    }
    if (n == '(') {
      if (s.size() < 3) return 0;
      if (s[2] == '0')
        decGraphics_ = true;
      else if (s[2] == 'B')
        decGraphics_ = false;
      else
        error("charset", s.substr(0, 3));
      return 3;
    }
    if (n != '[') {
      error("escape", s.substr(0, 2));
      return 2;
    }
    size_t i = 2;
    char marker = 0;
    // A private marker, one of < = > ?, can stand only right after the bracket.
    if (i < s.size() && s[i] >= '<' && s[i] <= '?') marker = s[i++];
    std::vector<int> params;
    bool inNumber = false;
    std::string inter;
    for (; i < s.size(); ++i) {
      char ch = s[i];
      if (ch >= '0' && ch <= '9') {
        // A number opens a new parameter with its first digit, and a semicolon with no number
        // before it adds a 0. "\x1b[;5H" thus gives {0, 5}, which is row 1, column 5.
        if (!inNumber) params.push_back(0);
        inNumber = true;
        params.back() = params.back() * 10 + (ch - '0');
      } else if (ch == ';') {
        if (!inNumber) params.push_back(0);
        inNumber = false;
      } else if (ch >= 0x20 && ch <= 0x2F) {
        inter.push_back(ch);
      } else {
        break;
      }
    }
    // No final byte yet: nothing has been applied, so the whole sequence can be parsed again
    // later.
    if (i >= s.size()) return 0;
    char final = s[i];
    std::string_view whole = s.substr(0, i + 1);
    // A parameter that is missing and one that is 0 both give the fallback.
    auto p = [&](size_t k, int fallback) { return k < params.size() && params[k] > 0 ? params[k] : fallback; };
    if (marker == '?' && (final == 'h' || final == 'l') && inter.empty()) {
      bool on = final == 'h';
      for (int m : params) {
        switch (m) {
          case 25: cursorVisible_ = on; break;
          case 7:
            autowrap_ = on;
            if (!on) wrapPending_ = false;
            break;
          // Only the flag changes, and with it the keyboard stack in use; both screens share the
          // same cells and cursor.
          case 1049: altScreen_ = on; break;
          case 1000:
          case 1002: mouseButtons_ = on; break;
          case 1006: mouseSgr_ = on; break;
          default: error("mode", whole);
        }
      }
    } else if (final == 'u' && inter.empty() && marker && marker != '=') {
      auto& st = altScreen_ ? altStack_ : mainStack_;
      if (!keyboardProtocol_) {
        // Not understood: ignored, as terminals do with an unknown private sequence.
      } else if (marker == '?') {
        answers_ += "\x1b[?" + std::to_string(keyboardFlags(altScreen_)) + "u";
      } else if (marker == '>') {
        st.push_back(p(0, 0));
      } else {
        // Popping more than was pushed just leaves the stack empty.
        for (int k = p(0, 1); k > 0 && !st.empty(); --k) st.pop_back();
      }
    } else if (final == 'c' && !marker && inter.empty() && p(0, 0) == 0) {
      answers_ += "\x1b[?62;22c";
    } else if (marker || !inter.empty()) {
      if (!marker && inter == " " && final == 'q')
        cursorShape_ = p(0, 0);
      else
        error("sequence", whole);
    } else {
      // Each sequence handled below cancels a delayed wrap, SGR included.
      wrapPending_ = false;
      switch (final) {
        case 'H':
          // Positions arrive counted from 1 and are cut to the screen: row 99 of 25 becomes y 24.
          y_ = std::min(p(0, 1), rows_) - 1;
          x_ = std::min(p(1, 1), cols_) - 1;
          break;
        case 'A': y_ = std::max(0, y_ - p(0, 1)); break;
        case 'B': y_ = std::min(rows_ - 1, y_ + p(0, 1)); break;
        case 'C': x_ = std::min(cols_ - 1, x_ + p(0, 1)); break;
        case 'D': x_ = std::max(0, x_ - p(0, 1)); break;
        case 'J':
          // Only the full clear is accepted. The cells take the current colours and the cursor
          // stays where it is.
          if (p(0, 0) == 2)
            for (Cell& c : cells_) c = Cell{U' ', fg_, bg_};
          else
            error("erase", whole);
          break;
        case 'm': sgr(params); break;
        default: error("sequence", whole);
      }
    }
    return i + 1;
  }

  void sgr(const std::vector<int>& params) {
    if (params.empty()) {
      fg_ = bg_ = -1;
      return;
    }
    // Codes apply in order, so a 0 undoes those before it. 94 gives 94 - 90 + 8 = 12. Bold and
    // other styles are errors here.
    for (int v : params) {
      if (v == 0)
        fg_ = bg_ = -1;
      else if (v >= 30 && v <= 37)
        fg_ = v - 30;
      else if (v >= 90 && v <= 97)
        fg_ = v - 90 + 8;
      else if (v >= 40 && v <= 47)
        bg_ = v - 40;
      else if (v >= 100 && v <= 107)
        bg_ = v - 100 + 8;
      else
        errors_.push_back("SGR " + std::to_string(v));
    }
  }

  // Restoring without an earlier save uses these defaults: top left, default colours, no line
  // graphics.
  struct Saved {
    int x = 0, y = 0, fg = -1, bg = -1;
    bool dec = false;
  };

  int cols_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  // True while the last column has been written and x_ still points at it.
  bool wrapPending_ = false;
  int fg_ = -1, bg_ = -1;
  bool decGraphics_ = false;
  bool autowrap_ = true;
  bool cursorVisible_ = true;
  int cursorShape_ = 0;
  bool altScreen_ = false;
  bool mouseSgr_ = false, mouseButtons_ = false;
  Saved saved_;
  std::string pending_;
  std::vector<std::string> errors_;
  std::vector<char32_t> eightBit_;  // characters of bytes 0x80..0xFF; empty: UTF-8
  bool keyboardProtocol_ = false;
  std::vector<int> mainStack_, altStack_;
  std::string answers_;
};

}  // namespace testterm
