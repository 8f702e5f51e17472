// The console's input records as the program's events: synthetic INPUT_RECORDs, since a
// console under Wine in tmux passes no mouse records at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/codepage.h"
#include "platform/console_input_windows.h"
#include "platform/keys.h"

namespace {

using platform::ConsoleInputDecoder;
using platform::InputEvent;
using namespace platform::keys;

// A key press by default, with ch left 0 for keys that type nothing, such as F1 or the arrows.
INPUT_RECORD keyRecord(WORD vk, wchar_t ch, DWORD state = 0, bool down = true, WORD repeat = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

// x and y are cells of the console buffer, not of the program's screen. buttons is the state after
// the event, so a record with 0 buttons and no flags is a release.
INPUT_RECORD mouseRecord(SHORT x, SHORT y, DWORD buttons, DWORD flags = 0) {
  INPUT_RECORD r{};
  r.EventType = MOUSE_EVENT;
  r.Event.MouseEvent.dwMousePosition = {x, y};
  r.Event.MouseEvent.dwButtonState = buttons;
  r.Event.MouseEvent.dwEventFlags = flags;
  return r;
}

// The caller passes the decoder in because it remembers things between records, such as a press
// that is still held. Events from all the records are collected in order.
std::vector<InputEvent> decode(ConsoleInputDecoder& d, std::initializer_list<INPUT_RECORD> records) {
  std::vector<InputEvent> out;
  for (const INPUT_RECORD& r : records) d.decode(r, out);
  return out;
}

TEST(ConsoleInput, KeysBecomePcCodesWithTheirModifiers) {
  struct Case {
    const char* what;
    INPUT_RECORD record;
    uint16_t code;
    uint8_t mods;
  };
  // Typed characters go by the character and not by the key: ő becomes its code page byte, and
  // Ctrl+C arrives as 3 instead of ending the program. Windows reports AltGr as right Alt with
  // left Ctrl, so that pair with a character is plain typing and must leave no modifiers, or @
  // would look like a shortcut.
  const Case cases[] = {
      {"F1", keyRecord(VK_F1, 0), kbF1, 0},
      {"F10", keyRecord(VK_F10, 0), kbF10, 0},
      {"Shift+F1", keyRecord(VK_F1, 0, SHIFT_PRESSED), 0x5400, kbLeftShift},
      {"Alt+F3", keyRecord(VK_F3, 0, LEFT_ALT_PRESSED), 0x6A00, kbAltShift},
      {"up", keyRecord(VK_UP, 0), kbUp, 0},
      {"Ctrl+left", keyRecord(VK_LEFT, 0, LEFT_CTRL_PRESSED), kbCtrlLeft, kbCtrlShift},
      {"Ctrl+PgDn", keyRecord(VK_NEXT, 0, RIGHT_CTRL_PRESSED), kbCtrlPgDn, kbCtrlShift},
      {"Del", keyRecord(VK_DELETE, 0), kbDel, 0},
      {"Esc", keyRecord(VK_ESCAPE, 0x1B), kbEsc, 0},
      {"Enter", keyRecord(VK_RETURN, L'\r'), kbEnter, 0},
      {"Tab", keyRecord(VK_TAB, L'\t'), kbTab, 0},
      {"Shift+Tab", keyRecord(VK_TAB, L'\t', SHIFT_PRESSED), kbShiftTab, kbLeftShift},
      {"Backspace", keyRecord(VK_BACK, 8), kbBack, 0},
      {"Alt+X", keyRecord('X', L'x', LEFT_ALT_PRESSED), kbAltX, kbAltShift},
      {"Alt+Space", keyRecord(VK_SPACE, L' ', LEFT_ALT_PRESSED), kbAltSpace, kbAltShift},
      {"Ctrl+C is a key", keyRecord('C', 3, LEFT_CTRL_PRESSED), 3, kbCtrlShift},
      {"a", keyRecord('A', L'a'), 'a', 0},
      {"Shift+a", keyRecord('A', L'A', SHIFT_PRESSED), 'A', kbLeftShift},
      {"ő", keyRecord(0xDB, L'ő'), static_cast<uint16_t>(platform::unicodeToCp(U'ő')), 0},
      {"AltGr+V types @", keyRecord('V', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), '@', 0},
  };
  for (const Case& c : cases) {
    // A fresh decoder for each case, so no state is carried over from the one before.
    ConsoleInputDecoder d;
    auto events = decode(d, {c.record});
    // Stops here on a wrong count, since events[0] is read next.
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].kind, InputEvent::Kind::Key) << c.what;
    EXPECT_EQ(events[0].keyCode, c.code) << c.what;
    EXPECT_EQ(events[0].controlKeys, c.mods) << c.what;
  }
}

// Alt+5 has no code of its own and must vanish; passing it on as a plain 5 would type into a
// field.
TEST(ConsoleInput, ReleasesModifiersAloneAndUnknownAltKeysGiveNothing) {
  ConsoleInputDecoder d;
  EXPECT_TRUE(decode(d, {keyRecord('A', L'a', 0, false), keyRecord(VK_SHIFT, 0, SHIFT_PRESSED),
                         keyRecord(VK_CONTROL, 0, LEFT_CTRL_PRESSED), keyRecord('5', L'5', LEFT_ALT_PRESSED)})
                  .empty());
  // A held key's repeats come as one record.
  EXPECT_EQ(decode(d, {keyRecord(VK_DOWN, 0, 0, true, 3)}).size(), 3u);
}

TEST(ConsoleInput, MouseInsideTheCentredScreenClicksDragsAndDoubleClicks) {
  ConsoleInputDecoder d;
  // A buffer cell loses the window corner and then the origin: column 30 - 0 - 20 = 10, row 110 -
  // 100 - 5 = 5.
  d.setWindowCorner(0, 100);  // the window shows buffer rows 100..
  // Half of what is left over on each axis: (120 - 80) / 2 = 20 and (35 - 25) / 2 = 5.
  d.setOrigin(20, 5);         // the 80x25 screen centred in a 120x35 window
  auto events = decode(d, {mouseRecord(30, 110, FROM_LEFT_1ST_BUTTON_PRESSED),
                           mouseRecord(31, 110, FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_MOVED), mouseRecord(31, 110, 0),
                           mouseRecord(31, 110, FROM_LEFT_1ST_BUTTON_PRESSED, DOUBLE_CLICK), mouseRecord(31, 110, 0)});
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, InputEvent::Kind::MouseDown);
  EXPECT_EQ(events[0].x, 10);
  EXPECT_EQ(events[0].y, 5);
  EXPECT_EQ(events[0].buttons, mbLeftButton);
  EXPECT_FALSE(events[0].doubleClick);
  EXPECT_EQ(events[1].kind, InputEvent::Kind::MouseMove);
  EXPECT_EQ(events[1].x, 11);
  EXPECT_EQ(events[2].kind, InputEvent::Kind::MouseUp);
  // The release carries the buttons still down, which is none.
  EXPECT_EQ(events[2].buttons, 0);
  EXPECT_EQ(events[3].kind, InputEvent::Kind::MouseDown);
  // The second press comes as a normal MouseDown with the flag set, and its own release follows,
  // so presses and releases stay paired.
  EXPECT_TRUE(events[3].doubleClick);
  EXPECT_EQ(events[4].kind, InputEvent::Kind::MouseUp);
}

TEST(ConsoleInput, PressOutsideTheScreenIsDroppedWithItsMovesAndRelease) {
  ConsoleInputDecoder d;
  // The press at (5, 2) is left of and above the origin. The move and release at (25, 8) fall on
  // screen cell (5, 3), but are dropped as well, or the program would see a drag that never began.
  // The wheel record gives no event either.
  d.setOrigin(20, 5);
  EXPECT_TRUE(
      decode(d, {mouseRecord(5, 2, RIGHTMOST_BUTTON_PRESSED), mouseRecord(25, 8, RIGHTMOST_BUTTON_PRESSED, MOUSE_MOVED),
                 mouseRecord(25, 8, 0), mouseRecord(25, 8, 0, MOUSE_WHEELED)})
          .empty());
}

TEST(ConsoleInput, WindowSizeRecordsAskForANewLayout) {
  ConsoleInputDecoder d;
  INPUT_RECORD r{};
  r.EventType = WINDOW_BUFFER_SIZE_EVENT;
  std::vector<InputEvent> out;
  // The request for a new layout is the return value; no event is added to out.
  EXPECT_TRUE(d.decode(r, out));
  EXPECT_TRUE(out.empty());
  // The same record with another type: a focus change asks for nothing.
  r.EventType = FOCUS_EVENT;
  EXPECT_FALSE(d.decode(r, out));
}

}  // namespace
