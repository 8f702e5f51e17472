// A terminal without colours: the program draws in the black-and-white palette, and
// what it must show apart stays apart in the renditions such a terminal has (reverse
// video, bold, underline): the focused button, the selected menu item, the selected
// text of an input line and the panel's changed values.
#include "app_fixture.h"
#include "platform/output_writer.h"
#include "tv/inputline.h"

using platform::HeadlessTerminal;
using platform::monochromeRendition;

namespace {

class MonochromeTest : public AppTest {
 protected:
  platform::Rendition shown(const HeadlessTerminal& t, int x, int y) const {
    return monochromeRendition(t.screen().at(x, y).attr);
  }
  // The first cell of a text on the screen (-1 when absent), and its row.
  static int column(const HeadlessTerminal& t, std::string_view cpText, int* row = nullptr) {
    int x = -1, y = -1;
    if (!t.find(cpText, &x, &y)) return -1;
    if (row) *row = y;
    return x;
  }
};

constexpr int kInfoX = 7, kInfoY = 5;  // the settings panel

}  // namespace

TEST_F(MonochromeTest, FocusSelectionAndChangedValuesStayApart) {
  term_.setColors(2);
  passStartup();
  then([](HeadlessTerminal& t) {
    t.pushKey(kbF3);    // the control panel
    t.pushKey(kbAltN);  // the day zone
    t.pushKey(kbAltB);  // its switch-on temperature, selected
  });
  then([&](HeadlessTerminal& t) {
    auto* dialog = dynamic_cast<TGroup*>(TView::modalTop);
    ASSERT_NE(dialog, nullptr);
    auto* line = dynamic_cast<TInputLine*>(dialog->current);
    ASSERT_NE(line, nullptr);
    TPoint at = line->makeGlobal({1, 0});
    ASSERT_EQ(t.row(at.y, at.x, at.x + 6), " 20.0 ") << t.dump();
    EXPECT_NE(shown(t, at.x + 1, at.y), shown(t, at.x + 5, at.y)) << "selected text and the rest of the line";
    t.pushText("21");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_EQ(t.row(kInfoY + 4, kInfoX + 9, kInfoX + 13), "21.0") << t.dump();
    EXPECT_NE(shown(t, kInfoX + 10, kInfoY + 4), shown(t, kInfoX + 10, kInfoY + 6))
        << "a changed value and an unchanged one";
    t.pushKey(kbEsc);
    t.pushKey(kbF10);
  });
  then([&](HeadlessTerminal& t) {
    int row = -1, yes = column(t, "Igen", &row), no = column(t, "Nem");
    ASSERT_TRUE(yes > 0 && no > 0) << t.dump();
    EXPECT_NE(shown(t, yes + 1, row), shown(t, no + 1, row)) << "the focused button and another";
    t.pushKey(kbEsc);
  });
  then([](HeadlessTerminal& t) { t.pushKey(kbAltA); });
  then([&](HeadlessTerminal& t) {
    int chosen = column(t, "Adatok"), other = column(t, "Mikrogep");
    ASSERT_TRUE(chosen > 0 && other > 0) << t.dump();
    EXPECT_NE(shown(t, chosen + 1, 0), shown(t, other + 1, 0)) << "the chosen menu title and another";
    int row = -1, item = column(t, "Adatok  F3", &row);
    ASSERT_GT(item, 0);
    EXPECT_NE(shown(t, item + 1, row), shown(t, item - 2, row)) << "the chosen menu item and its box";
    t.pushKey(kbEsc);
  });
  runApp();
}

// Black and white: the focused button and the focused label are the other video than
// the dialog's ground (not merely bold), and a hot letter is its own face's video,
// underlined, on every button and label whether focused or not.
TEST_F(MonochromeTest, FocusedButtonsAndLabelsStandOutAndHotLettersFollowOneRule) {
  term_.setColors(2);
  struct Seen {
    std::string what;
    platform::Rendition face, hot, ground;
    bool focused;
  };
  std::vector<Seen> seen;
  // The hot letter at the first cell of cpText, its face the cell after it, the
  // dialog's ground the cell above (a blank row of the dialog in each case).
  auto look = [&](const HeadlessTerminal& t, const std::string& what, std::string_view cpText, int hot, bool focused) {
    int row = -1, x = column(t, cpText, &row);
    ASSERT_GT(x, 0) << what << "\n" << t.dump();
    seen.push_back({what, shown(t, x + hot + 1, row), shown(t, x + hot, row), shown(t, x + hot, row - 1), focused});
  };
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // the about box
  then([&](HeadlessTerminal& t) {
    look(t, "the one button of a message box", "OK", 1, true);  // the start-up read failed
    t.pushKey(kbEnter);
    t.pushKey(kbF10);
  });
  then([&](HeadlessTerminal& t) {
    look(t, "the focused button of the quit box", "Igen", 0, true);
    look(t, "the other button of the quit box", "Nem", 0, false);
    t.pushKey(kbEsc);
    t.pushKey(kbF3);
  });
  then([&](HeadlessTerminal& t) {
    look(t, "the panel's focused button", cp("Nappali tartomány"), 0, true);
    look(t, "a button of the panel", cp("Éjjeli tartomány"), 1, false);
    t.pushKey(kbAltN);  // the day zone
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbAltB); });  // its switch-on temperature
  then([&](HeadlessTerminal& t) {
    look(t, "the focused label", "Bekapcs.", 0, true);
    look(t, "a label", cp("Időzóna kezdete"), 0, false);
    t.pushKey(kbEsc);
    t.pushKey(kbEsc);
  });
  runApp();
  ASSERT_EQ(seen.size(), 7u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(s.hot.underline) << "the hot letter is underlined";
    EXPECT_EQ(s.hot.reverse, s.face.reverse) << "the hot letter is its face's video";
    EXPECT_EQ(s.face.reverse != s.ground.reverse, s.focused) << "only the focused one is the other video";
  }
}
