/*
 * Checks the settings panel cell by cell: its frame and shadow, the eight values in it and the
 * colour each is drawn in. The panel draws from two global records, the working one and a
 * reference, and highlights a value where the two differ. showWith() fills both and calls
 * update(), and a later step reads the screen through the Field table, whose places are relative
 * to the panel's corner. Steps are queued with then() and play in runApp().
 */
#include <cstring>

#include "app/app_fixture.h"
#include "settings/store.h"
#include "views/infoview.h"

using platform::HeadlessTerminal;

namespace {

// The panel's top-left corner on the screen: desktop row 1 + TRect(7, 4, ...).
constexpr int kX = 7, kY = 5;

struct Field {
  int col, row, width;
};
// The two switching times appear in both halves of the panel, in swapped order, while each
// temperature has one place. A changed time must therefore light up two fields.
constexpr Field kDayStartA{6, 2, 5}, kNightStartA{16, 2, 5}, kBe1{9, 4, 4}, kKi1{9, 6, 4}, kNightStartB{6, 9, 5},
    kDayStartB{16, 9, 5}, kBe2{9, 11, 4}, kKi2{9, 13, 4};
constexpr Field kAllFields[] = {kDayStartA, kNightStartA, kBe1, kKi1, kNightStartB, kDayStartB, kBe2, kKi2};

class InfoViewTest : public AppTest {
 protected:
  // Both records are written before update(), so that the drawing compares the new pair and not a
  // new record with an old one.
  void showWith(const sets& working, const sets& reference) {
    *stp = working;
    *stpm = reference;
    app_->info->update();
  }
  std::string text(const HeadlessTerminal& t, Field f) {
    return t.row(kY + f.row).substr(static_cast<size_t>(kX + f.col), static_cast<size_t>(f.width));
  }
  bool highlighted(const HeadlessTerminal& t, Field f) {
    // Both flags start true and each cell clears one of them, so a field of mixed colours leaves
    // neither. The leading blank of a value such as " 8:00" counts too.
    bool all = true, none = true;
    for (int i = 0; i < f.width; ++i) {
      bool h = t.screen().at(kX + f.col + i, kY + f.row).attr == 0x50;
      all = all && h;
      none = none && !h;
    }
    EXPECT_TRUE(all || none) << "field partly highlighted";
    return all;
  }
  // Hour and minute of the day start, then of the night start, in packed BCD: 8:00 and 22:00. The
  // four temperatures follow in half degrees, raised by 40: 0x50 is 80, (80 - 40) / 2 = 20.0.
  const sets kDefaults = {0x08, 0x00, 0x22, 0x00, 0x50, 0x54, 0x4C, 0x50};
};

}  // namespace

TEST_F(InfoViewTest, EqualRecordsDrawEveryValueDarkGreyAndTheTemplate) {
  passStartup();
  then([&](HeadlessTerminal&) { showWith(kDefaults, kDefaults); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(kY).substr(kX, 27), cp("╔═══════Beállítások═══════╗"));
    EXPECT_EQ(t.row(kY + 2).substr(kX, 27), cp("║      8:00  -  22:00     ║"));
    EXPECT_EQ(t.row(kY + 4).substr(kX, 27), cp("║        20.0 C°          ║"));
    EXPECT_EQ(t.row(kY + 9).substr(kX, 27), cp("║     22:00  -   8:00     ║"));
    EXPECT_EQ(t.row(kY + 13).substr(kX, 27), cp("║        20.0 C°          ║"));
    EXPECT_EQ(t.row(kY + 14).substr(kX, 27), cp("╚═════════════════════════╝"));
    for (Field f : kAllFields) EXPECT_FALSE(highlighted(t, f));
    // Template text dark grey, values dark grey too, all on light grey.
    EXPECT_EQ(t.screen().at(kX, kY).attr, 0x78);
    EXPECT_EQ(t.screen().at(kX + 9, kY + 4).attr, 0x78);
    // The shadow: two columns right and one row below, offset by one.
    EXPECT_EQ(t.screen().at(kX + 27, kY + 1).attr, 0x08);
    EXPECT_EQ(t.screen().at(kX + 28, kY + 15).attr, 0x08);
    // The panel is 27 columns by 15 rows, so its shadow starts two columns in and one row down.
    // These two cells lie just outside it and keep the desktop's colour.
    EXPECT_EQ(t.screen().at(kX + 1, kY + 15).attr, 0x71);
    EXPECT_EQ(t.screen().at(kX + 27, kY).attr, 0x71);
  });
  EXPECT_FALSE(runApp());
}

TEST_F(InfoViewTest, ChangingOneValueHighlightsExactlyThePlacesThatShowIt) {
  struct Case {
    const char* name;
    // Byte position in the record; the step below overwrites just this byte.
    int offset;
    unsigned char value;
    std::vector<Field> expected;
  };
  const Case cases[] = {
      {"be_2", 6, 0x4E, {kBe2}},
      {"night_min", 3, 0x30, {kNightStartA, kNightStartB}},
      {"day_hour", 0, 0x06, {kDayStartA, kDayStartB}},
      {"ki_1", 5, 0x56, {kKi1}},
  };
  passStartup();
  for (const Case& c : cases) {
    then([&, c](HeadlessTerminal&) {
      // Starts from the defaults each time, so that a highlight left over from the case before
      // would show up as a failure.
      sets changed = kDefaults;
      reinterpret_cast<unsigned char*>(&changed)[c.offset] = c.value;
      showWith(changed, kDefaults);
    });
    then([&, c](HeadlessTerminal& t) {
      for (Field f : kAllFields) {
        bool want = false;
        // Column and row are enough to tell the fields apart, and Field has no == of its own.
        for (Field e : c.expected) want = want || (e.col == f.col && e.row == f.row);
        EXPECT_EQ(highlighted(t, f), want) << c.name << " at row " << f.row << " col " << f.col;
      }
    });
  }
  EXPECT_FALSE(runApp());
}

TEST_F(InfoViewTest, TimeAndTemperatureTexts) {
  passStartup();
  then([&](HeadlessTerminal&) {
    // The temperatures are the edge cases: 40 is 0.0, 38 is -1.0, 83 is 21.5, and 240 is 100.0,
    // one character too long for its field.
    sets s = {0x06, 0x00, 0x23, 0x59, 40, 38, 240, 83};
    showWith(s, s);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(text(t, kDayStartA), cp(" 6:00"));
    EXPECT_EQ(text(t, kDayStartB), cp(" 6:00"));
    EXPECT_EQ(text(t, kNightStartA), cp("23:59"));
    EXPECT_EQ(text(t, kBe1), cp(" 0.0"));
    EXPECT_EQ(text(t, kKi1), cp("-1.0"));
    EXPECT_EQ(text(t, kBe2), cp("100."));  // cut at the field width
    EXPECT_EQ(text(t, kKi2), cp("21.5"));
    // The cut leaves the template's " C°" in place.
    EXPECT_EQ(t.row(kY + 11).substr(kX + 13, 3), cp(" C°"));
  });
  EXPECT_FALSE(runApp());
}

// passStartup() is left out because the start-up itself is under test; the first Enter closes the
// about box.
TEST_F(InfoViewTest, HiddenUntilTheAboutBoxClosesAndUpdateShowsIt) {
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("Beállítások")));
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Beállítások")));  // shown before the start-up read
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Beállítások")));
    app_->info->hide();
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("Beállítások")));
    // The records have not changed since hide(), so update() has to show the panel even with
    // nothing new to draw.
    app_->info->update();
  });
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(t.find(cp("Beállítások"))); });
  EXPECT_FALSE(runApp());
}
