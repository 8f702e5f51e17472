// Where the menu bar, its pull-down boxes and the status line draw, cell by cell.
#include <string>
#include <vector>

#include "tv/window.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;

namespace {

// Menu colours through the application palette.
constexpr uchar kNormal = 0x70, kHot = 0x74, kChosen = 0x20, kChosenHot = 0x24;

class MenuTest : public TvTest {
 protected:
  static TMenuBar* menuBar(TRect r) {
    r.b.y = r.a.y + 1;
    std::vector<TSubMenu> menus;
    menus.push_back(TSubMenu("~F~ile", 0) + makeMenuItem("~O~pen", 3001, kbF3, hcNoContext, "F3") +
                    makeMenuItem("~C~hange dir...", 3002, 0, hcNoContext, ""));
    menus.push_back(TSubMenu("~W~indow", 0) + makeMenuItem("~T~ile", 3003, 0, hcNoContext, ""));
    menus.push_back(TSubMenu("~L~ong", 0) + makeMenuItem("~S~omething longer", 3004, kbF6, hcNoContext, "Alt-F6"));
    return new TMenuBar(r, std::move(menus));
  }
  void SetUp() override {
    app_ = std::make_unique<TApplication>(platform_,
                                          TProgInit{&TvTest::statusLine, &MenuTest::menuBar, &TProgram::initDeskTop});
  }
  static uchar attr(HeadlessTerminal& t, int x, int y) { return t.screen().at(x, y).attr; }
};

}  // namespace

TEST_F(MenuTest, MenuBarTitlesAreABlankTheNameAndABlankFromColumnOne) {
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(0, 0, 24), "  File  Window  Long    ");
    // The hot letters of the names: F in column 2, W in 8, L in 16.
    for (int x : {2, 8, 16}) EXPECT_EQ(attr(t, x, 0), kHot) << x;
    EXPECT_EQ(attr(t, 1, 0), kNormal);
    EXPECT_EQ(attr(t, 3, 0), kNormal);
    ASSERT_NE(TProgram::menuBar, nullptr);
    EXPECT_EQ(TProgram::menuBar->titleX(1), 7);
    EXPECT_EQ(TProgram::menuBar->titleWidth(1), 8);
  });
  run();
}

TEST_F(MenuTest, PullDownBoxGeometryPerMenu) {
  struct Case {
    ushort altKey;
    int titleX, titleWidth;  // the open title, drawn chosen
    int x, width;            // the box, its blank columns included
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      // Longest item "Change dir..." (13) plus six; "Open" + "F3" takes only 4+6+2+2.
      {kbAltF,
       1,
       6,
       0,
       19,
       {" \xDA" + std::string(15, '\xC4') + "\xBF ", " \xB3 Open       F3 \xB3 ", " \xB3 Change dir... \xB3 ",
        " \xC0" + std::string(15, '\xC4') + "\xD9 "}},
      // A short item: at least ten columns.
      {kbAltW,
       7,
       8,
       6,
       10,
       {" \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF ", " \xB3 Tile \xB3 ", " \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9 "}},
      // "Something longer" (16) + six + "Alt-F6" (6) + two.
      {kbAltL,
       15,
       6,
       14,
       30,
       {" \xDA" + std::string(26, '\xC4') + "\xBF ", " \xB3 Something longer  Alt-F6 \xB3 ",
        " \xC0" + std::string(26, '\xC4') + "\xD9 "}},
  };
  for (const Case& c : cases) {
    then([&](HeadlessTerminal& t) { t.pushKey(c.altKey); });
    then([&](HeadlessTerminal& t) {
      SCOPED_TRACE(c.rows[1]);
      for (size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(t.row(1 + static_cast<int>(i), c.x, c.x + c.width), c.rows[i]) << t.dump();
      // The open title: blank, name, blank in the chosen colour.
      for (int x = c.titleX; x < c.titleX + c.titleWidth; ++x)
        EXPECT_EQ(attr(t, x, 0), x == c.titleX + 1 ? kChosenHot : kChosen) << x;
      // The first item is selected between the frame lines, blanks included; the
      // blank columns outside the frame keep the normal colour.
      const int y = 2;
      EXPECT_EQ(attr(t, c.x, y), kNormal);
      EXPECT_EQ(attr(t, c.x + 1, y), kNormal);
      EXPECT_EQ(attr(t, c.x + 2, y), kChosen);
      EXPECT_EQ(attr(t, c.x + 3, y), kChosenHot);
      EXPECT_EQ(attr(t, c.x + c.width - 3, y), kChosen);
      EXPECT_EQ(attr(t, c.x + c.width - 2, y), kNormal);
      EXPECT_EQ(attr(t, c.x + c.width - 1, y), kNormal);
      t.pushKey(kbEsc);
    });
  }
  run();
}

TEST_F(MenuTest, StatusLineItemsAreABlankTheTextAndABlankSideBySide) {
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(24, 0, 32), " F1 Help   F3 Three   F10 Quit  ");
    EXPECT_EQ(attr(t, 1, 24), kHot);   // F1
    EXPECT_EQ(attr(t, 11, 24), kHot);  // F3
    EXPECT_EQ(attr(t, 22, 24), kHot);  // F10
    EXPECT_EQ(attr(t, 0, 24), kNormal);
    EXPECT_EQ(attr(t, 9, 24), kNormal);
  });
  run();
}

TEST_F(MenuTest, HeldStatusItemShowsSelectedAndFiresOnReleaseOverAnItem) {
  using K = platform::InputEvent::Kind;
  // Which cells of the status line are drawn in the selected colour.
  auto selectedCells = [](HeadlessTerminal& t) {
    std::string s;
    for (int x = 0; x < 32; ++x) {
      uchar a = t.screen().at(x, 24).attr;
      s += a == kChosen || a == kChosenHot ? '#' : '.';
    }
    return s;
  };
  int reached = 0;
  // Pressed on "F10 Quit" and let go off the line: nothing happens.
  then([&](HeadlessTerminal& t) { t.pushMouse(K::MouseDown, 25, 24, mbLeftButton); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(selectedCells(t), "....................###########.");
    t.pushMouse(K::MouseMove, 25, 10, mbLeftButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(selectedCells(t), "................................");
    t.pushMouse(K::MouseUp, 25, 10, 0);
  });
  // Pressed on "F1 Help", slid onto "F10 Quit" and let go there: the program quits.
  then([&](HeadlessTerminal& t) {
    ++reached;
    EXPECT_EQ(selectedCells(t), "................................");
    t.pushMouse(K::MouseDown, 3, 24, mbLeftButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(selectedCells(t), "#########.......................");
    t.pushMouse(K::MouseMove, 14, 24, mbLeftButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(selectedCells(t), ".........###########............");
    t.pushMouse(K::MouseMove, 28, 24, mbLeftButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(selectedCells(t), "....................###########.");
    t.pushMouse(K::MouseUp, 28, 24, 0);
  });
  then([&](HeadlessTerminal&) { reached += 10; });
  run();
  EXPECT_EQ(reached, 1) << "the release off the line quit, or the one over F10 Quit did not";
}

// A pull-down menu over a window leaves the window as it was: active, and the focus
// where it was when the menu closes.
TEST_F(MenuTest, PullDownLeavesTheWindowUnderItActive) {
  auto* w = new TWindow(TRect(20, 5, 60, 15), "W", 0);
  TProgram::deskTop->insert(w);
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(6, 20, 25), "\xC9\xCD[\xFE]");
    t.pushKey(kbAltF);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(2, 0, 5), " \xB3 Op") << t.dump();
    EXPECT_EQ(t.row(6, 20, 25), "\xC9\xCD[\xFE]");
    t.pushKey(kbEsc);
  });
  then([&](HeadlessTerminal&) { EXPECT_TRUE(w->isActive()); });
  run();
}
