#include <cstring>
#include <string>
#include <vector>

#include "tv/controls.h"
#include "tv/execdialog.h"
#include "tv/inputline.h"
#include "tv/label.h"
#include "tv/window.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;

namespace {

TEvent keyEvent(ushort code, uchar controlKeys = 0) {
  TEvent e;
  e.what = evKeyDown;
  e.keyDown.keyCode = code;
  e.keyDown.controlKeyState = controlKeys;
  return e;
}

// Key codes of a code-page text, one per byte.
std::vector<ushort> text(std::string_view s) {
  std::vector<ushort> keys;
  for (char c : s) keys.push_back(static_cast<uchar>(c));
  return keys;
}

constexpr ushort kShiftLeft = 0xFFFF;  // stands for Left with Shift held

// A 7-byte line (6 characters) as the zone dialog uses, loaded through setData.
struct LoadedLine {
  TInputLine line{TRect(0, 0, 8, 1), 7};
  explicit LoadedLine(const char* start, bool overwrite) {
    char rec[7] = {};
    std::strncpy(rec, start, 6);
    line.setData(rec);
    if (overwrite) line.blockCursor();
  }
  void feed(const std::vector<ushort>& keys) {
    for (ushort k : keys) {
      TEvent e = k == kShiftLeft ? keyEvent(kbLeft, kbLeftShift) : keyEvent(k);
      line.handleEvent(e);
    }
  }
};

// Dialog-local cell (x, y) of a dialog placed at the desktop's top-left corner.
const platform::Cell& at(HeadlessTerminal& t, int x, int y) { return t.screen().at(x, y + 1); }
std::string rowOf(HeadlessTerminal& t, int y, int x0, int x1) { return t.row(y + 1, x0, x1); }

}  // namespace

TEST(InputLineEditing, KeysEditTheTextAsExpected) {
  struct Case {
    const char* name;
    const char* start;
    bool overwrite;
    std::vector<ushort> keys;
    const char* expected;
    int cursor;
  };
  const Case cases[] = {
      {"typing replaces the text selected on loading", " 8:00", true, text("6:00"), "6:00", 4},
      {"overwrite replaces the character under the cursor", " 8:00", true, {kbHome, '1'}, "18:00", 1},
      {"overwrite at the end appends", " 8:00", true, {kbEnd, '5'}, " 8:005", 6},
      {"Ins switches overwrite to insert", " 8:00", true, {kbHome, kbIns, '1'}, "1 8:00", 1},
      {"Ins switches insert to overwrite", "20.0", false, {kbHome, kbIns, '3'}, "30.0", 1},
      {"a full line takes no more characters", "123456", false, {kbEnd, '7'}, "123456", 6},
      {"a full line still overwrites", "123456", true, {kbHome, kbRight, '9'}, "193456", 2},
      {"typing replaces a selection in a full line", "123456", false, text("x"), "x", 1},
      {"Backspace deletes the selection", "20.0", true, {kbBack}, "", 0},
      {"Backspace deletes before the cursor", "20.0", true, {kbEnd, kbBack, kbBack}, "20", 2},
      {"Backspace at the start does nothing", "20.0", true, {kbHome, kbBack}, "20.0", 0},
      {"Del deletes under the cursor", "20.0", true, {kbHome, kbRight, kbDel}, "2.0", 1},
      {"Del at the end does nothing", "20.0", true, {kbEnd, kbDel}, "20.0", 4},
      {"Left stops at the start, Right at the end", "ab", false, {kbHome, kbLeft, 'x', kbEnd, kbRight, 'y'}, "xaby", 4},
      {"Shift+Left selects, typing replaces it", "20.0", true, {kbEnd, kShiftLeft, kShiftLeft, '5'}, "205", 3},
      {"code-page bytes are characters", "", true, text("21\xF8"), "21\xF8", 3},
  };
  for (const Case& c : cases) {
    LoadedLine l(c.start, c.overwrite);
    l.feed(c.keys);
    EXPECT_EQ(l.line.data, c.expected) << c.name;
    EXPECT_EQ(l.line.curPos, c.cursor) << c.name;
  }
}

TEST(InputLineEditing, KeysThatAreNotForEditingPassOn) {
  LoadedLine l("20.0", true);
  for (ushort k :
       {kbEnter, kbEsc, kbTab, kbShiftTab, kbF3, kbAltB, kbUp, kbDown, static_cast<ushort>(0x0019) /* Ctrl+Y */}) {
    TEvent e = keyEvent(k);
    l.line.handleEvent(e);
    EXPECT_EQ(e.what, evKeyDown) << std::hex << k;
  }
  EXPECT_EQ(l.line.data, "20.0");
}

TEST(InputLineData, TransfersExactlyItsSizeAsATerminatedString) {
  TGroup g(TRect(0, 0, 30, 5));
  auto* a = new TInputLine(TRect(0, 0, 9, 1), 7);
  auto* b = new TInputLine(TRect(0, 1, 8, 2), 7);
  g.insert(a);
  g.insert(b);
  EXPECT_EQ(g.dataSize(), 14);
  // The first field is terminated and padded with blanks; the second fills all 7 bytes.
  char in[14] = {' ', '8', ':', '0', '0', 0, ' ', '1', '2', '3', '4', '5', '6', '7'};
  g.setData(in);
  EXPECT_EQ(a->data, " 8:00");
  EXPECT_EQ(b->data, "123456");  // at most 6 characters are taken
  a->data = "7";
  char out[16];
  std::memset(out, 'G', sizeof out);
  g.getData(out);
  EXPECT_EQ(std::string(out, 7), std::string(7, '\0').replace(0, 1, "7"));
  EXPECT_EQ(std::string(out + 7, 7), std::string("123456\0", 7));
  EXPECT_EQ(out[14], 'G');  // nothing beyond the data
  // A text set directly that is too long is cut, never written past the record.
  b->data = "abcdefghij";
  g.getData(out);
  EXPECT_EQ(std::string(out + 7, 7), std::string("abcdef\0", 7));
  EXPECT_EQ(out[14], 'G');
}

TEST_F(TvTest, InputLineShowsTextSelectionArrowsAndCursorInDialogColours) {
  TInputLine* line = nullptr;
  then([&](HeadlessTerminal&) {
    auto* d = new TDialog(TRect(0, 0, 30, 8), "T");
    line = new TInputLine(TRect(2, 2, 10, 3), 20);  // 6 characters visible
    d->insert(line);
    d->insert(new TButton(TRect(2, 4, 12, 6), "O~K~", cmOK, bfDefault));
    line->blockCursor();
    char rec[20] = "abcdefghijkl";
    execDialog(d, rec);
  });
  then([&](HeadlessTerminal& t) {
    // Selected on loading: the tail is shown, the cursor after it, more text to the left.
    EXPECT_EQ(rowOf(t, 2, 2, 10), "\x11ghijkl ");
    EXPECT_EQ(at(t, 2, 2).attr, 0x1A);  // arrow
    EXPECT_EQ(at(t, 3, 2).attr, 0x2F);  // selected text
    EXPECT_EQ(at(t, 9, 2).attr, 0x1F);  // the rest of the field
    EXPECT_TRUE(t.screen().cursorVisible);
    EXPECT_TRUE(t.screen().cursorBlock);
    EXPECT_EQ(t.screen().cursorX, 9);
    EXPECT_EQ(t.screen().cursorY, 3);
    t.pushKey(kbHome);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(rowOf(t, 2, 2, 10), " abcdef\x10");
    EXPECT_EQ(at(t, 3, 2).attr, 0x1F);  // no selection any more
    EXPECT_EQ(at(t, 9, 2).attr, 0x1A);
    EXPECT_EQ(t.screen().cursorX, 3);
    for (int i = 0; i < 7; ++i) t.pushKey(kbRight);
    t.pushKey(kbIns);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(rowOf(t, 2, 2, 10),
              "\x11"
              "bcdefg\x10");
    EXPECT_EQ(t.screen().cursorX, 9);
    EXPECT_FALSE(t.screen().cursorBlock);  // insert mode after Ins
    t.pushKey(kbTab);
  });
  then([&](HeadlessTerminal& t) {
    // Without the focus: no cursor, no selection, the start shown.
    EXPECT_FALSE(t.screen().cursorVisible);
    EXPECT_EQ(rowOf(t, 2, 2, 10), " abcdef\x10");
    t.pushKey(kbEsc);
  });
  run();
  EXPECT_TRUE(term_.scriptDone());
}

TEST_F(TvTest, InputLineMousePlacesTheCursorAndDoubleClickSelectsAll) {
  TInputLine* line = nullptr;
  std::string result;
  then([&](HeadlessTerminal&) {
    auto* d = new TDialog(TRect(0, 0, 30, 8), "T");
    d->insert(new TButton(TRect(2, 4, 12, 6), "O~K~", cmOK, bfDefault));
    line = new TInputLine(TRect(2, 2, 12, 3), 9);
    d->insert(line);
    char rec[9] = "20.0";
    if (execDialog(d, rec) == cmOK) result = rec;
  });
  then([&](HeadlessTerminal& t) {
    t.click(5, 3);  // between "20" and ".0": focuses the line and places the cursor there
    t.pushKey('5');
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(line->data, "205.0");
    t.pushMouse(platform::InputEvent::Kind::MouseDown, 4, 3, mbLeftButton, true);
    t.pushMouse(platform::InputEvent::Kind::MouseUp, 4, 3, 0);
    t.pushText("19");
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(result, "19");
}

TEST_F(TvTest, LabelFocusesItsControlAndLightsUpWithIt) {
  TInputLine* line = nullptr;
  TButton* button = nullptr;
  std::string result;
  then([&](HeadlessTerminal&) {
    auto* d = new TDialog(TRect(0, 0, 30, 8), "T");
    button = new TButton(TRect(2, 4, 12, 6), "O~K~", cmOK, bfDefault);
    d->insert(button);
    line = new TInputLine(TRect(10, 2, 18, 3), 7);
    d->insert(line);
    d->insert(new TLabel(TRect(1, 2, 8, 3), "~B~e:", line));      // room for the gap
    d->insert(new TLabel(TRect(1, 1, 8, 2), "~N~evsora", line));  // exactly as wide
    char rec[7] = "";
    if (execDialog(d, rec) == cmOK) result = rec;
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_TRUE(button->focused());
    EXPECT_EQ(rowOf(t, 2, 1, 8), " Be:   ");
    EXPECT_EQ(rowOf(t, 1, 1, 8), "Nevsora");  // seven columns, no gap in front
    EXPECT_EQ(at(t, 2, 2).attr, 0x7E);        // hot key
    EXPECT_EQ(at(t, 3, 2).attr, 0x70);        // linked control not focused
    t.pushKey(kbAltB);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(line->focused());
    EXPECT_EQ(at(t, 3, 2).attr, 0x7F);  // lit while the line has the focus
    EXPECT_EQ(at(t, 2, 2).attr, 0x7E);
    t.pushText("n");  // a plain letter goes into the focused line
    t.pushKey(kbTab);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(line->data, "n");
    EXPECT_TRUE(button->focused());
    EXPECT_EQ(at(t, 3, 2).attr, 0x70);
    t.pushText("b");  // the plain hot key, as the button does not take it
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(line->focused());
    t.pushKey(kbTab);
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_TRUE(button->focused());
    t.click(3, 2);  // on the second label
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(line->focused());
    t.pushText("42");
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(result, "42");
}
