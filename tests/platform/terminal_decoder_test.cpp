/*
 * Tables of rows carry the tests: run() passes the byte chunks of a row, with their arrival times,
 * through a fresh InputDecoder, describe() turns the events into short text, and check() compares
 * it with text built by K() and M(). Chunks stand for separate reads, so a sequence can be split
 * at any byte, and flushAtEnd ends a wait as a timeout would. The tests of the keyboard query and
 * of the pending state drive the decoder by hand, because they look at its state as well as at the
 * events.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/input_decoder.h"
#include "platform/keys.h"

using platform::InputDecoder;
using platform::InputEvent;
using namespace platform;

namespace {

// Events written as short text, so a failing row shows what came out.
std::string describe(const InputEvent& e) {
  char buf[64];
  std::string mods;
  // The letters come out in the fixed order s, c, a, so an expected string has to use it too:
  // "sa", not "as".
  if (e.controlKeys & kbShift) mods += 's';
  if (e.controlKeys & kbCtrlShift) mods += 'c';
  if (e.controlKeys & kbAltShift) mods += 'a';
  if (!mods.empty()) mods = " +" + mods;
  switch (e.kind) {
    case InputEvent::Kind::Key: std::snprintf(buf, sizeof buf, "key %04x", e.keyCode); return buf + mods;
    case InputEvent::Kind::MouseDown:
    case InputEvent::Kind::MouseUp:
    case InputEvent::Kind::MouseMove: {
      const char* kind = e.kind == InputEvent::Kind::MouseDown ? "down"
                         : e.kind == InputEvent::Kind::MouseUp ? "up"
                                                               : "move";
      std::snprintf(buf, sizeof buf, "%s %d,%d b%d%s", kind, e.x, e.y, e.buttons, e.doubleClick ? " dbl" : "");
      return buf + mods;
    }
    case InputEvent::Kind::None: break;
  }
  // An event of no kind still gives text, so a row fails if the decoder lets one out.
  return "none";
}

// Must build exactly what describe() prints for a key. The modifier letters are passed bare; the "
// +" is added here.
std::string K(uint16_t code, const char* mods = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "key %04x", code);
  return std::string(buf) + (*mods ? std::string(" +") + mods : "");
}
// Cells count from 0 and buttons is the set held after the event. Unlike the modifiers of K(),
// extra is appended as it stands, so it brings its own leading space.
std::string M(const char* kind, int x, int y, int buttons, const char* extra = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %d,%d b%d%s", kind, x, y, buttons, extra);
  return buf;
}

// One read from the terminal. Chunks without a time all arrive at 0, so no timeout can pass
// between them.
struct Chunk {
  std::string bytes;
  int64_t atMs = 0;
};

// Rows fill the members in order and leave off the defaults at the end; a row that sets an origin
// must therefore spell out flushAtEnd first.
struct Case {
  const char* name;
  std::vector<Chunk> chunks;
  std::vector<std::string> expected;
  bool flushAtEnd = false;
  int originX = 0;
  int originY = 0;
  const char* codeSet = "UTF-8";
};

std::vector<std::string> run(const Case& c) {
  InputDecoder d(c.codeSet);
  d.setOrigin(c.originX, c.originY);
  std::vector<InputEvent> events;
  // Rows give milliseconds, the decoder takes microseconds. Events from all chunks collect in one
  // list, so a row does not show which chunk produced an event.
  for (const Chunk& ch : c.chunks) d.feed(ch.bytes, ch.atMs * 1000, events);
  if (c.flushAtEnd) d.flush(events);
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(describe(e));
  return out;
}

void check(const std::vector<Case>& cases) {
  // A failing row does not stop the ones after it, and its name tells which it was.
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

// A line feed straight after a carriage return belongs to the same Enter, even when it comes in
// the next read. Ctrl with a letter gives the control code itself, C being 3, but the bytes for
// Tab, Enter and Backspace are those keys with no Ctrl.
TEST(TerminalDecoder, TextAndControlKeys) {
  // The NUL row gives the string its length, since a plain literal would end at the NUL and feed
  // nothing.
  check({
      {"letters", {{"aZ 5"}}, {K('a'), K('Z'), K(' '), K('5')}},
      {"CR is Enter", {{"\r"}}, {K(kbEnter)}},
      {"LF is Enter", {{"\n"}}, {K(kbEnter)}},
      {"CR LF is one Enter", {{"\r\n"}}, {K(kbEnter)}},
      {"CR LF split is one Enter", {{"\r"}, {"\n"}}, {K(kbEnter)}},
      {"two CRs are two", {{"\r\r"}}, {K(kbEnter), K(kbEnter)}},
      {"Tab", {{"\t"}}, {K(kbTab)}},
      {"Shift-Tab", {{"\x1b[Z"}}, {K(kbShiftTab, "s")}},
      {"DEL is Backspace", {{"\x7f"}}, {K(kbBack)}},
      {"BS is Backspace", {{"\x08"}}, {K(kbBack)}},
      {"Ctrl+A", {{"\x01"}}, {K(1, "c")}},
      {"Ctrl+C is a key", {{"\x03"}}, {K(3, "c")}},
      {"Ctrl+Z", {{"\x1a"}}, {K(26, "c")}},
      {"NUL dropped", {{std::string("\0a", 2)}}, {K('a')}},
  });
}

// Characters are put together across reads before they are mapped: E2 94 80 is U+2500 and comes
// out as 0xC4. What the code page lacks vanishes with no substitute. A character cut off by
// another byte is dropped, but that byte is still read for itself, so C3 followed by x gives x.
TEST(TerminalDecoder, Utf8TextBecomesCodePageBytes) {
  check({
      {"á", {{"á"}}, {K(0xA0)}},
      {"Á", {{"Á"}}, {K(0x8F)}},
      {"ő ű", {{"őű"}}, {K(0x93), K(0x96)}},
      {"é ö ü", {{"éöü"}}, {K(0x82), K(0x94), K(0x81)}},
      {"not in the code page", {{"€Űx"}}, {K('x')}},
      {"split character", {{"\xc3"}, {"\xa1"}}, {K(0xA0)}},
      {"three-byte split twice", {{"\xe2"}, {"\x94"}, {"\x80"}}, {K(0xC4)}},
      {"stray continuation bytes", {{"\x80\xbfx"}}, {K('x')}},
      {"cut-off character then text", {{"\xc3x"}}, {K('x')}},
      {"cut-off character at the end", {{"\xc3"}}, {}, true},
  });
}

// A terminal in an 8-bit locale sends its letters as single bytes of the locale's set;
// an ASCII locale's terminal is taken to send UTF-8, as most do.
TEST(TerminalDecoder, EightBitLocaleTextIsReadInItsOwnSet) {
  // The code set is assigned after the row is built, as it is the last member and the ones before
  // it keep their defaults.
  Case latin2 = {
      "ISO-8859-2 á é ő ű Á Ö", {{"\xe1\xe9\xf5\xfb\xc1\xd6"}}, {K(0xA0), K(0x82), K(0x93), K(0x96), K(0x8F), K(0x99)}};
  latin2.codeSet = "ISO-8859-2";
  Case lacking = {"ISO-8859-2 letters the code page lacks, then x", {{"\xa3\xe8x"}}, {K('x')}};
  lacking.codeSet = "ISO-8859-2";
  // Escape sequences and Alt are read the same way whatever the code set; only the high bytes
  // between them go through it.
  Case keys = {"ISO-8859-2 with keys and Alt", {{"\x1b[A\xe1\x1bx"}}, {K(kbUp), K(0xA0), K(kbAltX, "a")}};
  keys.codeSet = "ISO-8859-2";
  // This is the name glibc's nl_langinfo gives for plain ASCII.
  Case ascii = {"ASCII locale: UTF-8", {{"\xc3\xa1"}}, {K(0xA0)}};
  ascii.codeSet = "ANSI_X3.4-1968";
  check({latin2, lacking, keys, ascii});
}

// The second parameter is 1 plus the modifier bits, Shift 1, Alt 2 and Ctrl 4, so "15;5~" is F5
// with Ctrl. The tilde numbers are not continuous: F5 is 15 but F6 is 17, and F10 is 21 but F11 is
// 23. A modified function key has a code of its own and the modifier is reported beside it.
TEST(TerminalDecoder, FunctionKeysInAllForms) {
  check({
      {"SS3 F1-F4", {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}}, {K(kbF1), K(kbF2), K(kbF3), K(kbF4)}},
      {"VT F1-F5", {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}}, {K(kbF1), K(kbF2), K(kbF3), K(kbF4), K(kbF5)}},
      {"VT F6-F10", {{"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}}, {K(kbF6), K(kbF7), K(kbF8), K(kbF9), K(kbF10)}},
      {"F11 F12", {{"\x1b[23~\x1b[24~"}}, {K(kbF11), K(kbF12)}},
      {"linux console F1-F5", {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}}, {K(kbF1), K(kbF2), K(kbF3), K(kbF4), K(kbF5)}},
      {"xterm Shift-F1", {{"\x1b[1;2P"}}, {K(0x5400, "s")}},
      {"old xterm Shift-F1", {{"\x1bO2P"}}, {K(0x5400, "s")}},
      {"Ctrl-F5", {{"\x1b[15;5~"}}, {K(0x6200, "c")}},
      {"Alt-F10", {{"\x1b[21;3~"}}, {K(0x7100, "a")}},
      {"Shift-F12", {{"\x1b[24;2~"}}, {K(0x8800, "s")}},
      {"F13 and up are no PC keys", {{"\x1b[25~\x1b[34~"}}, {}},
  });
}

// Several encodings must lead to the same key, as terminals differ. Shift+Up keeps the plain code
// and shows Shift only in the modifiers, while Ctrl+Right changes its code too. In the rxvt form
// the final byte carries the modifier, $ for Shift and ^ for Ctrl. Keypad letters after ESC O are
// the character plus 0x40: p is '0', k is '+', M is Enter.
TEST(TerminalDecoder, CursorAndEditingKeys) {
  check({
      {"CSI arrows", {{"\x1b[A\x1b[B\x1b[C\x1b[D"}}, {K(kbUp), K(kbDown), K(kbRight), K(kbLeft)}},
      {"SS3 arrows", {{"\x1bOA\x1bOB\x1bOC\x1bOD"}}, {K(kbUp), K(kbDown), K(kbRight), K(kbLeft)}},
      {"Home/End CSI", {{"\x1b[H\x1b[F"}}, {K(kbHome), K(kbEnd)}},
      {"Home/End SS3", {{"\x1bOH\x1bOF"}}, {K(kbHome), K(kbEnd)}},
      {"Home/End tilde", {{"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}}, {K(kbHome), K(kbEnd), K(kbHome), K(kbEnd)}},
      {"PgUp PgDn Ins Del", {{"\x1b[5~\x1b[6~\x1b[2~\x1b[3~"}}, {K(kbPgUp), K(kbPgDn), K(kbIns), K(kbDel)}},
      {"Ctrl+Right", {{"\x1b[1;5C"}}, {K(kbCtrlRight, "c")}},
      {"Ctrl+Left", {{"\x1b[1;5D"}}, {K(kbCtrlLeft, "c")}},
      {"Ctrl+Home/End", {{"\x1b[1;5H\x1b[1;5F"}}, {K(kbCtrlHome, "c"), K(kbCtrlEnd, "c")}},
      {"Ctrl+PgUp/PgDn", {{"\x1b[5;5~\x1b[6;5~"}}, {K(kbCtrlPgUp, "c"), K(kbCtrlPgDn, "c")}},
      {"Shift+Up keeps the code", {{"\x1b[1;2A"}}, {K(kbUp, "s")}},
      {"Alt+Down", {{"\x1b[1;3B"}}, {K(0xA000, "a")}},
      {"Shift+Del", {{"\x1b[3;2~"}}, {K(kbShiftDel, "s")}},
      {"rxvt Shift+Ins", {{"\x1b[2$"}}, {K(kbShiftIns, "s")}},
      {"rxvt Ctrl+Del", {{"\x1b[3^"}}, {K(0x9300, "c")}},
      {"keypad Enter", {{"\x1bOM"}}, {K(kbEnter)}},
      {"keypad digits", {{"\x1bOp\x1bOy\x1bOk"}}, {K('0'), K('9'), K('+')}},
  });
}

// ESC may be a key, the start of Alt+key or the start of a sequence, and only the next byte or the
// passing of time tells. The timed rows hold while the wait after a lone ESC ends between 10 and
// 100 ms and the wait inside a sequence between 300 and 600 ms.
TEST(TerminalDecoder, EscapeAndAlt) {
  // Some literals are split after \x1b because a following hex digit, such as A or 1, would be
  // taken into the escape.
  check({
      {"lone ESC waits", {{"\x1b"}}, {}},
      {"lone ESC after the timeout", {{"\x1b"}}, {K(kbEsc)}, true},
      {"Alt+x", {{"\x1bx"}}, {K(kbAltX, "a")}},
      {"Alt+A upper",
       {{"\x1b"
         "A"}},
       {K(kbAltA, "a")}},
      {"Alt+K split", {{"\x1b"}, {"k"}}, {K(kbAltK, "a")}},
      {"Alt+Space", {{"\x1b "}}, {K(kbAltSpace, "a")}},
      {"Alt+digit has no code",
       {{"\x1b"
         "1x"}},
       {K('x')}},
      {"Alt+accented letter has no code", {{"\x1bá"}}, {}},
      {"ESC ESC: Esc then a lone ESC", {{"\x1b\x1b"}}, {K(kbEsc), K(kbEsc)}, true},
      {"Esc then arrow", {{"\x1b\x1b[A"}}, {K(kbEsc), K(kbUp)}},
      {"ESC O alone is Alt+O", {{"\x1bO"}}, {K(kbAltO, "a")}, true},
      {"ESC [ alone is dropped", {{"\x1b["}}, {}, true},
      {"ESC, silence, then x: Esc and x", {{"\x1b", 0}, {"x", 100}}, {K(kbEsc), K('x')}},
      {"ESC then x within the timeout: Alt+x", {{"\x1b", 0}, {"x", 10}}, {K(kbAltX, "a")}},
      {"ESC, silence, then a sequence", {{"\x1b", 0}, {"\x1b[A", 100}}, {K(kbEsc), K(kbUp)}},
      {"a sequence under way may arrive slowly", {{"\x1b[<0;1", 0}, {"0;5M", 300}}, {M("down", 9, 4, 1)}},
      {"a cut-off sequence is given up at last", {{"\x1b[1;", 0}, {"x", 600}}, {K('x')}},
  });
}

// Keys in the progressive keyboard protocol's "disambiguate escape codes" level.
TEST(TerminalDecoder, ProgressiveKeyboardProtocol) {
  // Keys come as code;modifiers u, with the modifiers again 1 plus bits, where Caps Lock is 64 and
  // Num Lock 128. So 195 is 1 + 2 + 64 + 128, Alt alone once the locks are ignored. The final byte
  // matters as well: 13u is Enter but 13~ is F3.
  check({
      {"Esc needs no wait", {{"\x1b[27u"}}, {K(kbEsc)}},
      {"Esc twice", {{"\x1b[27u\x1b[27u"}}, {K(kbEsc), K(kbEsc)}},
      {"Enter, Tab, Backspace stay bytes", {{"\r\t\x7f"}}, {K(kbEnter), K(kbTab), K(kbBack)}},
      {"Enter, Tab, Backspace as codes", {{"\x1b[13u\x1b[9u\x1b[127u"}}, {K(kbEnter), K(kbTab), K(kbBack)}},
      {"Shift+Tab", {{"\x1b[9;2u"}}, {K(kbShiftTab, "s")}},
      {"Ctrl+Enter", {{"\x1b[13;5u"}}, {K(kbEnter, "c")}},
      {"Alt+letters", {{"\x1b[97;3u\x1b[109;3u\x1b[107;3u"}}, {K(kbAltA, "a"), K(kbAltM, "a"), K(kbAltK, "a")}},
      {"Alt+Shift+letter", {{"\x1b[97;4u"}}, {K(kbAltA, "sa")}},
      {"Alt with Caps Lock and Num Lock", {{"\x1b[120;195u"}}, {K(kbAltX, "a")}},
      {"Ctrl+letter", {{"\x1b[99;5u"}}, {K(3, "c")}},
      {"Alt+Space", {{"\x1b[32;3u"}}, {K(kbAltSpace, "a")}},
      {"Alt+digit has no code", {{"\x1b[49;3ux"}}, {K('x')}},
      {"Ctrl+Alt+letter has no code", {{"\x1b[97;7u"}}, {}},
      {"function keys",
       {{"\x1b[P\x1b[Q\x1b[13~\x1b[S\x1b[15~\x1b[21~\x1b[24~"}},
       {K(kbF1), K(kbF2), K(kbF3), K(kbF4), K(kbF5), K(kbF10), K(kbF12)}},
      {"function keys with modifiers",
       {{"\x1b[1;2P\x1b[1;5R\x1b[21;3~"}},
       {K(0x5400, "s"), K(0x6000, "c"), K(0x7100, "a")}},
      {"keypad",
       {{"\x1b[57399u\x1b[57413u\x1b[57414u\x1b[57419u\x1b[57426u"}},
       {K('0'), K('+'), K(kbEnter), K(kbUp), K(kbDel)}},
      {"media and modifier keys are no PC keys", {{"\x1b[57428u\x1b[57441;2u"}}, {}},
  });
}

// The device attributes reply closes the question. Flags that come before it mean the protocol is
// offered; if it comes first the answer is Absent, and later flags do not change that.
TEST(TerminalDecoder, AnswerToTheKeyboardQuery) {
  struct Answer {
    const char* name;
    std::string bytes;
    InputDecoder::KeyboardProtocol answer;
  };
  const Answer cases[] = {
      {"nothing yet", "x", InputDecoder::KeyboardProtocol::Unknown},
      {"flags, then device attributes", "\x1b[?0u\x1b[?62;22c", InputDecoder::KeyboardProtocol::Offered},
      {"device attributes alone", "\x1b[?1;2c", InputDecoder::KeyboardProtocol::Absent},
      {"flags after the device attributes do not count", "\x1b[?1;2c\x1b[?0u", InputDecoder::KeyboardProtocol::Absent},
  };
  for (const Answer& c : cases) {
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(c.bytes, 0, out);
    EXPECT_EQ(d.keyboardProtocol(), c.answer) << c.name;
    // The row with plain text yields its one key; the replies must not leak into the input as
    // typed characters.
    EXPECT_EQ(out.size(), c.bytes == "x" ? 1u : 0u) << c.name;  // answers are no keys
  }
}

// A sequence is dropped up to its final byte and the text after it is read as usual. One that is
// broken off by a control byte or ESC is dropped too, but the breaking byte keeps its own meaning.
// After 60 digits the decoder has given the sequence up, so the A that follows is a letter and not
// the Up key.
TEST(TerminalDecoder, UnknownSequencesAreSwallowedWhole) {
  check({
      {"device attributes reply", {{"\x1b[?1;2cx"}}, {K('x')}},
      {"bracketed paste marks", {{"\x1b[200~a\x1b[201~"}}, {K('a')}},
      {"focus in/out", {{"\x1b[I\x1b[O"}}, {}},
      {"unknown tilde number", {{"\x1b[99~b"}}, {K('b')}},
      {"kitty key with sub-parameters", {{"\x1b[97:65;5u"}}, {}},
      {"too many parameters", {{"\x1b[1;2;3;4;5;6;7;8;9;10A"}}, {}},
      {"intermediate byte", {{"\x1b[1 qz"}}, {K('z')}},
      {"cut off by a control byte", {{"\x1b[1;\x03"}}, {K(3, "c")}},
      {"cut off by ESC", {{"\x1b[1\x1b[B"}}, {K(kbDown)}},
      {"unknown SS3", {{"\x1bO~"}}, {}},
      {"endless parameters", {{"\x1b[" + std::string(60, '1')}, {"A"}}, {K('A')}},
      {"sequence then text", {{"\x1b[Aab"}}, {K(kbUp), K('a'), K('b')}},
  });
}

// Each row must give the same events as the bytes would in one read. The X10 mouse form has no
// final byte, just three bytes after the M, so the decoder has to count them across reads.
TEST(TerminalDecoder, SplitReads) {
  check({
      {"CSI split after ESC", {{"\x1b"}, {"[A"}}, {K(kbUp)}},
      {"CSI split in parameters", {{"\x1b[1;"}, {"5C"}}, {K(kbCtrlRight, "c")}},
      {"tilde key split", {{"\x1b[1"}, {"5~"}}, {K(kbF5)}},
      {"linux F-key split", {{"\x1b[["}, {"A"}}, {K(kbF1)}},
      {"SS3 split", {{"\x1bO"}, {"P"}}, {K(kbF1)}},
      {"SGR mouse split", {{"\x1b[<0;10;5"}, {"M"}}, {M("down", 9, 4, 1)}},
      {"X10 mouse split", {{"\x1b[M"}, {" !"}, {"!"}}, {M("down", 0, 0, 1)}},
      {"byte by byte", {{"\x1b"}, {"["}, {"2"}, {"4"}, {"~"}}, {K(kbF12)}},
  });
}

// The low two bits of an SGR code name the button, 0 left, 1 middle, 2 right; 4 adds Shift, 16
// Ctrl, 32 motion and 64 the wheel. Events use a mask instead, with left 1, right 2 and middle 4,
// so button 1 is expected as b4. Motion with no button is 32 + 3 = 35. Positions count from 1 on
// the wire and from 0 in the events.
TEST(TerminalDecoder, Mouse) {
  // X10 bytes carry their value plus 32: a space is button 0, '!' is position 1, and '@' is 32,
  // motion with the left button. '#' is 3, a release that does not say which button, so it frees
  // them all.
  check({
      {"SGR left click", {{"\x1b[<0;1;1M\x1b[<0;1;1m"}}, {M("down", 0, 0, 1), M("up", 0, 0, 0)}},
      {"SGR right press", {{"\x1b[<2;5;6M"}}, {M("down", 4, 5, 2)}},
      {"SGR middle press", {{"\x1b[<1;80;25M"}}, {M("down", 79, 24, 4)}},
      {"two buttons",
       {{"\x1b[<0;3;3M\x1b[<2;3;3M\x1b[<2;3;3m\x1b[<0;3;3m"}},
       {M("down", 2, 2, 1), M("down", 2, 2, 3), M("up", 2, 2, 1), M("up", 2, 2, 0)}},
      {"drag", {{"\x1b[<0;3;3M\x1b[<32;4;3M\x1b[<0;4;3m"}}, {M("down", 2, 2, 1), M("move", 3, 2, 1), M("up", 3, 2, 0)}},
      {"move with no button is dropped", {{"\x1b[<35;4;3M"}}, {}},
      {"wheel is dropped", {{"\x1b[<64;3;3M\x1b[<65;3;3M"}}, {}},
      {"Ctrl+click", {{"\x1b[<16;1;1M"}}, {M("down", 0, 0, 1) + " +c"}},
      {"Shift+click", {{"\x1b[<4;1;1M"}}, {M("down", 0, 0, 1) + " +s"}},
      {"X10 click", {{"\x1b[M !!\x1b[M#!!"}}, {M("down", 0, 0, 1), M("up", 0, 0, 0)}},
      {"X10 release frees all buttons",
       {{"\x1b[M !!\x1b[M\"!!\x1b[M#!!"}},
       {M("down", 0, 0, 1), M("down", 0, 0, 3), M("up", 0, 0, 0)}},
      {"X10 drag", {{"\x1b[M !!\x1b[M@\"!"}}, {M("down", 0, 0, 1), M("move", 1, 0, 1)}},
      {"outside 80x25", {{"\x1b[<0;81;1M\x1b[<0;81;1m\x1b[<0;1;26M"}}, {}},
  });
}

// The origin is subtracted after the step to counting from 0: column 11 gives 11 - 1 - 10 = 0 and
// column 90 gives 79. Where the press happened decides the rest: a drag begun on the screen is
// held at its edge and still gets its release, while one begun in the margin gives no event even
// after it enters the screen.
TEST(TerminalDecoder, MouseOnACentredScreen) {
  // The last three values of a row are flushAtEnd, originX and originY.
  check({
      {"top-left cell", {{"\x1b[<0;11;3M"}}, {M("down", 0, 0, 1)}, false, 10, 2},
      {"bottom-right cell", {{"\x1b[<0;90;27M"}}, {M("down", 79, 24, 1)}, false, 10, 2},
      {"left margin dropped with its release", {{"\x1b[<0;10;3M\x1b[<0;10;3m"}}, {}, false, 10, 2},
      {"bottom margin dropped", {{"\x1b[<0;11;28M"}}, {}, false, 10, 2},
      {"drag into the margin is clamped",
       {{"\x1b[<0;11;3M\x1b[<32;5;3M\x1b[<0;5;1m"}},
       {M("down", 0, 0, 1), M("move", 0, 0, 1), M("up", 0, 0, 0)},
       false,
       10,
       2},
      {"press in the margin, drag inside: nothing", {{"\x1b[<0;5;3M\x1b[<32;20;5M\x1b[<0;20;5m"}}, {}, false, 10, 2},
  });
}

// Time runs from press to press: 300 ms apart is a double click, 500 ms is not. A press that
// completed a double click cannot begin another, so the third press is single although it comes
// 100 ms after the second.
TEST(TerminalDecoder, DoubleClick) {
  const std::string press = "\x1b[<0;6;6M", release = "\x1b[<0;6;6m";
  check({
      {"second press soon after",
       {{press, 0}, {release, 50}, {press, 300}, {release, 350}},
       {M("down", 5, 5, 1), M("up", 5, 5, 0), M("down", 5, 5, 1, " dbl"), M("up", 5, 5, 0)}},
      {"too late",
       {{press, 0}, {release, 50}, {press, 500}},
       {M("down", 5, 5, 1), M("up", 5, 5, 0), M("down", 5, 5, 1)}},
      {"another cell",
       {{press, 0}, {release, 50}, {"\x1b[<0;7;6M", 100}},
       {M("down", 5, 5, 1), M("up", 5, 5, 0), M("down", 6, 5, 1)}},
      {"third press starts anew",
       {{press, 0}, {release, 10}, {press, 100}, {release, 110}, {press, 200}},
       {M("down", 5, 5, 1), M("up", 5, 5, 0), M("down", 5, 5, 1, " dbl"), M("up", 5, 5, 0), M("down", 5, 5, 1)}},
      {"right button never doubles",
       {{"\x1b[<2;6;6M\x1b[<2;6;6m", 0}, {"\x1b[<2;6;6M", 100}},
       {M("down", 5, 5, 2), M("up", 5, 5, 0), M("down", 5, 5, 2)}},
  });
}

// Times here are in microseconds, passed to feed() directly. The deadline always runs from the ESC
// that began the wait, not from the latest byte.
TEST(TerminalDecoder, PendingStateForTheCaller) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b", 1000, out);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(d.escapePending());
  EXPECT_EQ(d.pendingDeadlineUs(), 1000 + InputDecoder::kEscTimeoutUs);
  d.feed("[", 2000, out);
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.escapePending());  // Alt+[ or the start of a sequence, not a key
  // The bracket may still turn out to be a whole key press, so the short timeout stays in force.
  EXPECT_EQ(d.pendingDeadlineUs(), 1000 + InputDecoder::kEscTimeoutUs);
  d.feed("1", 3000, out);
  // A parameter digit makes it a sequence for certain, which brings the longer timeout, still
  // counted from 1000.
  EXPECT_EQ(d.pendingDeadlineUs(), 1000 + InputDecoder::kSequenceTimeoutUs);
  d.feed("Aq\x1b", 4000, out);
  // The A ends the sequence and q is text, which makes two events; the ESC after them starts a new
  // wait from 4000.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(d.pendingDeadlineUs(), 4000 + InputDecoder::kEscTimeoutUs);
  // It takes no event list, so the waiting ESC is forgotten without becoming an Esc key.
  d.dropPending();
  EXPECT_FALSE(d.pending());
}

}  // namespace
