/*
 * Tests the bytes OutputWriter sends to turn one 80x25 screen into the next. Some tests compare
 * them with exact sequences; others feed them to a terminal emulator and compare its display with
 * the frame. The writer remembers the cursor position, colours and character set between updates,
 * so a test must pass it the frames in order, each with the frame drawn before it, and null for
 * the first full draw.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/output_writer.h"
#include "term_emulator.h"

using platform::OutputWriter;
using platform::Screen;

namespace {

Screen filled(uint8_t attr, uint8_t ch = ' ') {
  Screen s;
  for (auto& c : s.cells) c = {ch, attr};
  return s;
}

// Takes code-page text, one byte per cell, so anything beyond ASCII has to go through toCp first.
// Nothing wraps or clips here: the text must fit in the row.
void put(Screen& s, int x, int y, std::string_view cp, uint8_t attr) {
  for (char c : cp) s.at(x++, y) = {static_cast<uint8_t>(c), attr};
}

// A terminal set up the way the backend leaves it: autowrap off.
testterm::Emulator terminal(int cols, int rows) {
  testterm::Emulator t(cols, rows);
  t.feed("\x1b[?7l");
  return t;
}

// The bytes of one update after the writer has drawn `base` in full.
std::string bytesAfterFullDraw(const Screen& base, const std::function<void(Screen&)>& change,
                               std::string_view codeSet = "UTF-8") {
  // The full draw leaves the cursor in the bottom-right corner, and its bytes are dropped. The
  // expected strings therefore begin with a move from column 79, row 24.
  OutputWriter w(codeSet);
  w.update(nullptr, base);
  Screen next = base;
  change(next);
  return w.update(&base, next);
}

TEST(TerminalWriter, SmallChangesCostFewBytes) {
  const Screen base = filled(0x17);
  struct Case {
    const char* name;
    std::function<void(Screen&)> change;
    std::string expected;
  };
  // Escape sequences count from 1 and cells from 0, so cell (40, 10) is addressed as 11;41. Each
  // expected string is the exact output, so a change in how the writer picks its moves shows up
  // here even if the screen would look the same.
  const std::vector<Case> cases = {
      {"nothing changed", [](Screen&) {}, ""},
      {"one cell", [](Screen& s) { s.at(40, 10).ch = 'X'; }, "\x1b[11;41HX"},
      {"top-left cell", [](Screen& s) { s.at(0, 0).ch = 'X'; }, "\x1b[HX"},
      {"same column as the cursor: move up only", [](Screen& s) { s.at(79, 0).ch = '7'; }, "\x1b[24A7"},
      {"neighbours in one run", [](Screen& s) { put(s, 10, 5, "XY", 0x17); }, "\x1b[6;11HXY"},
      {"a short gap is rewritten",
       [](Screen& s) {
         // Two blanks lie between A and B. Sending them again takes 2 bytes, while the move ESC [
         // 2 C takes 4.
         put(s, 10, 5, "A", 0x17);
         put(s, 13, 5, "B", 0x17);
       },
       "\x1b[6;11HA  B"},
      {"a long gap is skipped",
       [](Screen& s) {
         // Here 19 cells lie between the letters, and the 5 bytes of ESC [ 19 C are cheaper than
         // 19 blanks.
         put(s, 10, 5, "A", 0x17);
         put(s, 30, 5, "B", 0x17);
       },
       "\x1b[6;11HA\x1b[19CB"},
      {"attribute run: one SGR", [](Screen& s) { put(s, 10, 5, "Hello", 0x70); }, "\x1b[6;11H\x1b[30;47mHello"},
      {"foreground only", [](Screen& s) { put(s, 10, 5, "Z", 0x1E); }, "\x1b[6;11H\x1b[93mZ"},
      {"bright background", [](Screen& s) { put(s, 10, 5, "Z", 0xF0); }, "\x1b[6;11H\x1b[30;107mZ"},
      {"blank with another foreground looks the same", [](Screen& s) { s.at(5, 5).attr = 0x1F; }, ""},
      {"blank needs only the background",
       [](Screen& s) {
         // 0x4F is bright white on red, sent as 97;41. The blank's 0x27 differs in both halves,
         // but only the green background, 42, goes out since a blank shows no foreground.
         put(s, 5, 5, "A", 0x4F);
         put(s, 6, 5, " ", 0x27);
       },
       "\x1b[6;6H\x1b[97;41mA\x1b[42m "},
      {"code-page bytes as UTF-8", [](Screen& s) { put(s, 0, 1, platform::toCp("ő┌"), 0x17); },
       "\x1b[2H\xc5\x91\xe2\x94\x8c"},
      {"next row start",
       [](Screen& s) {
         // From row 24 the cursor goes up 21 rows, and a backspace takes it from column 79 to 78.
         // For row 4, ESC [ 5 H leaves out the column, which defaults to 1.
         put(s, 78, 3, "ab", 0x17);
         put(s, 0, 4, "c", 0x17);
       },
       "\x1b[21A\bab\x1b[5Hc"},  // up from the bottom-right corner
  };
  for (const Case& c : cases) EXPECT_EQ(bytesAfterFullDraw(base, c.change), c.expected) << c.name;
}

// The C locale's code set: plain ASCII.
constexpr const char* kAscii = "ANSI_X3.4-1968";

TEST(TerminalWriter, LineGraphicsWithoutUtf8) {
  const Screen base = filled(0x07);
  struct Case {
    const char* name;
    std::function<void(Screen&)> change;
    std::string expected;
  };
  // ESC ( 0 selects the line-graphics set, where l, q, k and x are drawn as lines, and ESC ( B
  // returns to ASCII. The double corner ╗ has no counterpart there and goes out as the single one,
  // k.
  const std::vector<Case> cases = {
      {"box corner", [](Screen& s) { put(s, 0, 0, platform::toCp("┌─╗"), 0x07); }, "\x1b[H\x1b(0lqk"},
      {"letters after box drawing switch back", [](Screen& s) { put(s, 0, 0, platform::toCp("│a"), 0x07); },
       "\x1b[H\x1b(0x\x1b(Ba"},
      // Terminals map + , - . 0 in the line-graphics set too.
      {"digits and punctuation switch back", [](Screen& s) { put(s, 0, 0, platform::toCp("│6:30 - 22.0│"), 0x07); },
       "\x1b[H\x1b(0x\x1b(B6:30 - 22.0\x1b(0x"},
      {"blanks show in either set", [](Screen& s) { put(s, 0, 0, platform::toCp("│  │"), 0x07); }, "\x1b[H\x1b(0x  x"},
      {"accents dropped", [](Screen& s) { put(s, 0, 0, platform::toCp("Kilépés őű"), 0x07); },
       "\x1b[H\x1b(BKilepes ou"},  // the character set was not known yet
      {"shade", [](Screen& s) { put(s, 0, 0, platform::toCp("░"), 0x07); }, "\x1b[H\x1b(0a"},
      {"degree sign from the line-graphics set", [](Screen& s) { put(s, 0, 0, platform::toCp("20°C"), 0x07); },
       "\x1b[H\x1b(B20\x1b(0f\x1b(BC"},
  };
  for (const Case& c : cases) EXPECT_EQ(bytesAfterFullDraw(base, c.change, kAscii), c.expected) << c.name;
}

TEST(TerminalWriter, EightBitCodeSetsShowWhatTheyHave) {
  const Screen base = filled(0x07);
  const std::string text = platform::toCp("Kilépés őű ÁÉÖÜ 21.5° ┌");
  struct Case {
    const char* codeSet;
    std::string expected;
  };
  // The blank between the degree sign and the corner shows how switches are saved. In ISO-8859-2
  // the degree sign is a plain byte, so the switch comes just before the corner; in ASCII it
  // already needs the graphics set, and the blank and the corner follow without another switch.
  const Case cases[] = {
      // Every Hungarian letter and the degree sign; box drawing still from the DEC set.
      {"ISO-8859-2", "\x1b[H\x1b(BKil\xe9p\xe9s \xf5\xfb \xc1\xc9\xd6\xdc 21.5\xb0 \x1b(0l"},
      // Latin-1 lacks the double acute: those lose their accent.
      {"ISO-8859-1", "\x1b[H\x1b(BKil\xe9p\xe9s ou \xc1\xc9\xd6\xdc 21.5\xb0 \x1b(0l"},
      {kAscii, "\x1b[H\x1b(BKilepes ou AEOU 21.5\x1b(0f l"},
      {"no-such-code-set", "\x1b[H\x1b(BKilepes ou AEOU 21.5\x1b(0f l"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bytesAfterFullDraw(
                  base, [&](Screen& s) { put(s, 0, 0, text, 0x07); }, c.codeSet),
              c.expected)
        << c.codeSet;
}

TEST(TerminalWriter, CursorVisibilityAndShape) {
  OutputWriter w;
  Screen s = filled(0x07);
  w.update(nullptr, s);
  Screen shown = s;
  s.cursorVisible = true;
  s.cursorBlock = false;
  s.cursorX = 5;
  s.cursorY = 2;
  // The order is position, shape, then visibility, so the cursor appears in its final place and
  // form. Shape 4 is the underline and 2 the block.
  EXPECT_EQ(w.update(&shown, s), "\x1b[3;6H\x1b[4 q\x1b[?25h");
  shown = s;
  EXPECT_EQ(w.update(&shown, s), "");
  s.cursorBlock = true;
  EXPECT_EQ(w.update(&shown, s), "\x1b[2 q");
  shown = s;
  s.cursorX = 7;
  EXPECT_EQ(w.update(&shown, s), "  ");  // rewriting two blanks beats ESC [ 2 C
  shown = s;
  s.cursorVisible = false;
  EXPECT_EQ(w.update(&shown, s), "\x1b[?25l");

  // The Linux console has its own sequence for the cursor's shape, ESC [ ? 6 c for a block,
  // instead of the form with a trailing q.
  OutputWriter linux("UTF-8", OutputWriter::CursorShapes::LinuxConsole);
  Screen t = filled(0x07);
  t.cursorVisible = true;
  t.cursorBlock = true;
  std::string bytes = linux.update(nullptr, t);
  EXPECT_NE(bytes.find("\x1b[?6c"), std::string::npos);
}

TEST(TerminalWriter, VisibleCursorReturnsAfterDrawing) {
  OutputWriter w;
  Screen s = filled(0x70);
  s.cursorVisible = true;
  s.cursorX = 30;
  s.cursorY = 10;
  testterm::Emulator term = terminal(80, 25);
  term.feed(w.update(nullptr, s));
  Screen shown = s;
  s.at(79, 0).ch = '8';
  std::string bytes = w.update(&shown, s);
  term.feed(bytes);
  EXPECT_EQ(term.cursorX(), 30);
  EXPECT_EQ(term.cursorY(), 10);
  EXPECT_EQ(term.diff(s), "");
  // Full addresses there and back, ESC [ 1;80 H and ESC [ 11;31 H, would take 7 and 8 bytes, 16
  // with the digit. The bound holds the writer to something shorter.
  EXPECT_LE(bytes.size(), 12u) << bytes;
}

// Bytes per second for a clock whose seconds run from :00 to :59 in the top-right corner
// (seconds in columns 78-79, minutes before them).
double clockBytesPerSecond(int originX, int originY, int columns, bool cursorVisible) {
  OutputWriter w;
  w.setGeometry(originX, originY, columns);
  Screen s = filled(0x17);
  put(s, 0, 0, std::string(80, ' '), 0x70);
  s.cursorVisible = cursorVisible;
  s.cursorX = 30;
  s.cursorY = 10;
  auto setTime = [&](int sec) {
    char text[32];
    // Eight characters from column 72 end exactly in column 79. Second 601, the last one used,
    // gives 10:15.01, so the minutes keep two digits.
    std::snprintf(text, sizeof text, "10:%02d.%02d", 5 + sec / 60, sec % 60);
    put(s, 72, 0, text, 0x70);
  };
  setTime(0);
  testterm::Emulator term = terminal(columns, originY * 2 + 25);
  term.feed(w.update(nullptr, s));
  Screen shown = s;
  setTime(1);
  term.feed(w.update(&shown, s));  // the first tick moves there from the full draw
  shown = s;
  size_t total = 0;
  // Ten full minutes, so that the dearer ticks, where the tens or the minutes change too, are
  // averaged in at their real share.
  const int seconds = 600;
  for (int sec = 2; sec < 2 + seconds; ++sec) {
    setTime(sec);
    std::string bytes = w.update(&shown, s);
    term.feed(bytes);
    total += bytes.size();
    shown = s;
  }
  EXPECT_EQ(term.diff(s, originX, originY), "");
  EXPECT_TRUE(term.errors().empty());
  return static_cast<double>(total) / seconds;
}

TEST(TerminalWriter, ClockTickCostsAFewBytes) {
  struct Case {
    const char* name;
    int originX, originY, columns;
    bool cursorVisible;
    double bound;
  };
  // With a hidden cursor and no margin, the cursor stays on the last column after the digit, so
  // most ticks need a single byte. In the centred case it moves on one column and needs a
  // backspace too. A visible cursor has to travel to the clock and back on each tick, hence the
  // higher bounds.
  const Case cases[] = {
      {"80x25, cursor hidden", 0, 0, 80, false, 2.0},
      {"centred in 100x30, cursor hidden", 10, 2, 100, false, 3.0},
      {"80x25, cursor visible", 0, 0, 80, true, 13.0},
      {"centred in 100x30, cursor visible", 10, 2, 100, true, 13.0},
  };
  for (const Case& c : cases) {
    double perSecond = clockBytesPerSecond(c.originX, c.originY, c.columns, c.cursorVisible);
    std::printf("[ figures  ] clock tick, %s: %.2f bytes per second\n", c.name, perSecond);
    EXPECT_LE(perSecond, c.bound) << c.name;
  }
}

// Random frames through the emulator: whatever the writer chose, the terminal must end up
// showing exactly the frame, with nothing drawn in the margins.
struct RandomFrames {
  // A fixed seed makes mt19937 give the same numbers everywhere, so a failing frame number can be
  // reproduced. Adding or reordering pick calls changes all the frames that follow.
  std::mt19937 rng;
  std::string alphabet;
  explicit RandomFrames(unsigned seed, std::string cpAlphabet) : rng(seed), alphabet(std::move(cpAlphabet)) {}
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  void change(Screen& s) {
    static constexpr uint8_t kAttrs[] = {0x07, 0x17, 0x70, 0x1E, 0x4F, 0xF0, 0x8F, 0x3B};
    int kind = pick(4);
    // From a single edit to 400 per frame, so that both sparse moves and nearly complete redraws
    // occur.
    int edits = kind == 0 ? 1 : kind == 1 ? 3 : kind == 2 ? 40 : 400;
    for (int i = 0; i < edits; ++i) {
      int x = pick(80), y = pick(25);
      int len = 1 + pick(kind == 3 ? 20 : 5);
      uint8_t attr = kAttrs[pick(8)];
      for (int k = 0; k < len && x + k < 80; ++k)
        s.at(x + k, y) = {static_cast<uint8_t>(alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))]),
                          attr};
    }
    s.cursorVisible = pick(3) != 0;
    s.cursorBlock = pick(2) != 0;
    // In about half the frames the cursor keeps its place, which tests its return after drawing
    // elsewhere.
    if (pick(2)) {
      s.cursorX = pick(80);
      s.cursorY = pick(25);
    }
  }
};

void checkRandomFrames(const char* codeSet, const std::string& alphabet, int ox, int oy, int cols, int rows) {
  OutputWriter w(codeSet);
  w.setGeometry(ox, oy, cols);
  testterm::Emulator term = terminal(cols, rows);
  // The emulator must decode bytes the way the writer encodes them; otherwise accented letters
  // would differ in the comparison.
  if (!platform::nameSaysUtf8(codeSet)) term.useCodeSet(codeSet);
  RandomFrames gen(1234u + static_cast<unsigned>(ox), alphabet);
  Screen shown = filled(0x07);
  term.feed(w.update(nullptr, shown));
  for (int frame = 0; frame < 300; ++frame) {
    Screen next = shown;
    gen.change(next);
    term.feed(w.update(&shown, next));
    shown = next;
    ASSERT_EQ(term.diff(next, ox, oy), "") << "frame " << frame;
    ASSERT_TRUE(term.errors().empty()) << term.errors().front();
    ASSERT_EQ(term.cursorVisible(), next.cursorVisible) << "frame " << frame;
    // While the cursor is hidden the writer may leave it anywhere, so its position and shape are
    // compared only when it shows.
    if (next.cursorVisible) {
      ASSERT_EQ(term.cursorX(), ox + next.cursorX) << "frame " << frame;
      ASSERT_EQ(term.cursorY(), oy + next.cursorY) << "frame " << frame;
      ASSERT_EQ(term.cursorShape(), next.cursorBlock ? 2 : 4);
    }
  }
  // In the 100x30 case with origin (10, 2), columns 10 to 89 and rows 2 to 26 belong to the frame;
  // every other cell must still be blank and without a colour of its own.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      if (x < ox || x >= ox + 80 || y < oy || y >= oy + 25) {
        ASSERT_TRUE(term.at(x, y).ch == U' ' && term.at(x, y).fg < 0) << "margin " << x << "," << y;
      }
}

TEST(TerminalWriter, RandomFramesShowExactly) {
  std::string utf8Alphabet = platform::toCp("abcXYZ 0123 ┌─┐│└┘═║░▒█▀▄őűáÁé·");
  // These bytes are valid cell contents too. They are appended as single characters because a zero
  // inside the literal would end it early.
  utf8Alphabet += '\x00';
  utf8Alphabet += '\x01';
  utf8Alphabet += '\xff';
  checkRandomFrames("UTF-8", utf8Alphabet, 0, 0, 80, 25);
  checkRandomFrames("UTF-8", utf8Alphabet, 10, 2, 100, 30);
  checkRandomFrames("UTF-8", utf8Alphabet, 1, 0, 82, 25);
  // Characters that every way of drawing shows alike (the punctuation and digits are
  // symbols in the line-graphics set).
  std::string decAlphabet = platform::toCp("abcXYZ_~{} 0123+,-. ┌─┐│└┘┼├┤┬┴▒°±≤≥π£·");
  // Double lines are left out of this alphabet because they are drawn as single ones here and the
  // comparison would fail. Accented letters join only for ISO-8859-2, which has them.
  checkRandomFrames(kAscii, decAlphabet, 0, 0, 80, 25);
  checkRandomFrames(kAscii, decAlphabet, 10, 2, 100, 30);
  checkRandomFrames("ISO-8859-2", decAlphabet + platform::toCp("őűáÁéÖ"), 0, 0, 80, 25);
}

}  // namespace

// Without colours every attribute goes out as reverse video, bold and underline, never
// as a colour; cells that differ only in colours that all show alike are not sent.
TEST(TerminalWriter, MonochromeTerminalGetsRenditionsNotColours) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  // Only some attributes stand out: 0x70 and 0x78 are reversed, and a foreground of 1 is
  // underlined. Bold needs more than the bright bit: 0x0F gets it, 0x08 and 0x78 do not. A
  // coloured background such as 0x50 shows as normal video.
  const Case cases[] = {{0x07, "\x1b[0m"},     {0x70, "\x1b[0;7m"}, {0x0F, "\x1b[0;1m"},
                        {0x7F, "\x1b[0;1;7m"}, {0x01, "\x1b[0;4m"}, {0x71, "\x1b[0;4;7m"},
                        {0x78, "\x1b[0;7m"},   {0x50, "\x1b[0m"},   {0x08, "\x1b[0m"}};
  for (const Case& c : cases) {
    OutputWriter w("UTF-8", OutputWriter::CursorShapes::Decscusr, true);
    platform::Screen s;
    s.at(0, 0) = {'A', c.attr};
    std::string out = w.update(nullptr, s);
    EXPECT_NE(out.find(std::string(c.sgr) + "A"), std::string::npos) << std::hex << int(c.attr);
    // Walks through every ESC [ sequence and skips those that do not end in m, such as cursor
    // moves. Colour parameters lie between 30 and 107, so any number in that range is an error.
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
      size_t end = out.find_first_not_of("0123456789;", at + 2);
      ASSERT_NE(end, std::string::npos);
      if (out[end] != 'm') continue;
      for (size_t p = at + 2; p < end;) {
        int n = std::stoi(out.substr(p));
        EXPECT_TRUE(n < 30 || n > 107) << "colour parameter " << n << " for " << std::hex << int(c.attr);
        p = out.find(';', p);
        // The next semicolon may belong to a later sequence; the check against end stops the loop
        // at this one.
        p = p == std::string::npos || p > end ? end : p + 1;
      }
    }
  }
  OutputWriter w("UTF-8", OutputWriter::CursorShapes::Decscusr, true);
  platform::Screen a, b;
  a.at(3, 3) = {'x', 0x17};
  b.at(3, 3) = {'x', 0x07};  // normal video in both
  w.update(nullptr, a);
  EXPECT_EQ(w.update(&a, b), "");
}
