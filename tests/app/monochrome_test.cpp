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
