/*
 * Runs the whole application on a headless terminal and checks the clock at the right end of the
 * top row: its text, its packed record and how little it redraws. A test queues its steps with
 * then(), and runApp() at the end plays them, so checks inside a step happen only there. Time
 * comes from the fixture's fake clock: one step sets it and the next looks at what the program has
 * made of it.
 */
#include <cstring>

#include "app/app_fixture.h"
#include "settings/store.h"
#include "views/clockview.h"

using platform::HeadlessTerminal;

namespace {

class ClockViewTest : public AppTest {
 protected:
  // The clock text as shown: from the first non-blank after column 40 to column 79.
  std::string shown(const HeadlessTerminal& t) {
    std::string r = t.row(0, 40, 80);
    size_t p = r.find_first_not_of(' ');
    // A blank row gives an empty string; substr(npos) would throw.
    return p == std::string::npos ? "" : r.substr(p);
  }
};

}  // namespace

TEST_F(ClockViewTest, HungarianLineRightAlignedEndingInColumn79) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* text;
  };
  const Case cases[] = {
      {2024, 9, 19, 10, 5, 7, "2024.Szeptember.19 Csütörtök  10:05.07"},  // 38 characters
      {1995, 1, 2, 9, 5, 7, "1995.Január. 2 Hétfő  9:05.07"},             // 29 characters
      {2023, 12, 31, 0, 0, 0, "2023.December.31 Vasárnap  0:00.00"},
      {2024, 5, 4, 23, 59, 59, "2024.Május. 4 Szombat  23:59.59"},
      {2024, 5, 7, 1, 2, 3, "2024.Május. 7 Kedd  1:02.03"},  // 27: the shortest
  };
  passStartup();
  for (const Case& c : cases) {
    // The step keeps its own copy of c, since it runs in runApp(), after the loop.
    then([&, c](HeadlessTerminal&) { clock_.set(c.y, c.mo, c.d, c.h, c.mi, c.s); });
    then([&, c](HeadlessTerminal& t) {
      std::string want = cp(c.text);
      EXPECT_EQ(shown(t), want);
      EXPECT_NE(t.screen().at(79, 0).ch, ' ');
      // After cp() each letter is one char and fills one cell, so size() is the width: 38
      // characters start in column 42.
      EXPECT_EQ(t.row(0, 80 - static_cast<int>(want.size()), 80), want);
      EXPECT_EQ(t.screen().at(79, 0).attr, 0x70);
      EXPECT_EQ(t.screen().at(40, 0).attr, 0x70);
    });
  }
  EXPECT_FALSE(runApp());
  // The last case is the shortest, so 27 shows that no tail of a longer text is left in curTime.
  EXPECT_EQ(std::strlen(app_->clock->curTime), 27u);
}

TEST_F(ClockViewTest, CurrentTimeRecordInPackedBcd) {
  struct Case {
    int y, mo, d, h, mi;
    // Minute, hour, day, month, century, year, two decimal digits to a byte: 23:59 starts with
    // 0x59, 0x23.
    unsigned char bytes[6];
  };
  const Case cases[] = {
      {2024, 9, 19, 10, 5, {0x05, 0x10, 0x19, 0x09, 0x20, 0x24}},
      {1999, 12, 31, 23, 59, {0x59, 0x23, 0x31, 0x12, 0x19, 0x99}},
  };
  passStartup();
  for (const Case& c : cases) {
    then([&, c](HeadlessTerminal&) { clock_.set(c.y, c.mo, c.d, c.h, c.mi, 0); });
    then([&, c](HeadlessTerminal&) { EXPECT_EQ(0, std::memcmp(idop, c.bytes, 6)) << c.y; });
  }
  EXPECT_FALSE(runApp());
}

TEST_F(ClockViewTest, RedrawsAtMostOncePerSecondAndOnlyTheChangedDigits) {
  passStartup();
  then([&](HeadlessTerminal&) { clock_.set(2024, 9, 19, 10, 5, 7, 10); });
  int shows = 0;
  then([&](HeadlessTerminal& t) {
    shows = t.showCalls();
    clock_.advanceMs(300);  // same second
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.changedCellsLastShow(), 0);
    EXPECT_EQ(std::strcmp(app_->clock->lastTime, app_->clock->curTime), 0);
    // With the 300 ms before, a full second has passed, so the text must change.
    clock_.advanceMs(700);  // next second
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_GT(t.showCalls(), shows);
    EXPECT_EQ(t.changedCellsLastShow(), 1);  // 07 -> 08
    EXPECT_EQ(shown(t), cp("2024.Szeptember.19 Csütörtök  10:05.08"));
  });
  EXPECT_FALSE(runApp());
}

TEST_F(ClockViewTest, ClockRunsWhileAModalDialogIsOpen) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF10); });
  // Set only after F10 has been pressed, so the new text and minute must come from work done while
  // the question is open.
  then([&](HeadlessTerminal&) { clock_.set(2024, 9, 19, 10, 6, 0); });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Biztos benne ?")));
    EXPECT_EQ(shown(t), cp("2024.Szeptember.19 Csütörtök  10:06.00"));
    EXPECT_EQ(idop->perc, 0x06);
  });
  EXPECT_FALSE(runApp());
}
