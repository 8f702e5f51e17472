/*
 * Runs radio button lists in a modal dialog on a terminal held in memory and compares the drawn
 * cells, the chosen items and the record written back. Steps queued with then() wait until run()
 * starts them in order. The step that calls execDialog stays inside that call while later steps
 * inspect the screen and push the input that ends the dialog. A queue therefore needs the opening
 * step first, then enough answering steps to close each dialog it opens. The last test needs no
 * dialog and calls the lists directly.
 */
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tv/cluster.h"
#include "tv/controls.h"
#include "tv/execdialog.h"
#include "tv/window.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;

namespace {

// The record a dialog exchanges with its lists: one 16-bit word per list, in the order twoLists
// inserts them. Changing the width or order of the fields would shift the values between the
// lists.
struct Pair {
  uint16_t a, b;
  bool operator==(const Pair&) const = default;
  // googletest finds this by argument-dependent lookup and prints {1, 7} when a comparison fails.
  friend void PrintTo(const Pair& p, std::ostream* os) { *os << "{" << p.a << ", " << p.b << "}"; }
};

struct Lists {
  TRadioButtons* a = nullptr;
  TRadioButtons* b = nullptr;
};

// List a has four items in three rows (Delta is never drawn); list b two items in three
// rows. The dialog sits at the desktop's corner, so a's rows are screen rows 3..5 from
// column 2, b's from column 22.
TDialog* twoLists(Lists* l) {
  auto* d = new TDialog(TRect(0, 0, 44, 10), "R");
  d->flags = 0;
  // Positions are relative to the dialog, and the right and bottom edges are exclusive: rows 2 to
  // 4 make three rows for four items.
  l->a = new TRadioButtons(
      TRect(2, 2, 20, 5),
      new TSItem("~A~lpha", new TSItem("~B~eta", new TSItem("~G~amma", new TSItem("~D~elta", nullptr)))));
  d->insert(l->a);
  l->b = new TRadioButtons(TRect(22, 2, 40, 5), std::vector<std::string>{"one", "two"});
  d->insert(l->b);
  // Insertion order is Tab order: list a, list b, button. The key cases count on two Tabs leading
  // from a to the button, and on Enter giving cmOK from either list because the button is the
  // default.
  d->insert(new TButton(TRect(2, 7, 12, 9), "~O~K", cmOK, bfDefault));
  return d;
}

// Attribute bytes with the background in the high nibble, 3 in all of them; only the foreground
// tells the states apart.
constexpr uchar kNormal = 0x30, kFocusedItem = 0x3F, kHotKey = 0x3E;

}  // namespace

TEST_F(TvTest, RadioButtonsDrawOneItemPerRowWithMarkerFocusRowAndCursor) {
  Lists l;
  Pair data{1, 7};  // b's value is outside its list
  then([&](HeadlessTerminal&) { execDialog(twoLists(&l), &data); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(3, 2, 20), " ( ) Alpha        ");
    EXPECT_EQ(t.row(4, 2, 20), " (\x07) Beta         ");
    EXPECT_EQ(t.row(5, 2, 20), " ( ) Gamma        ");
    EXPECT_FALSE(t.find("Delta"));
    EXPECT_EQ(t.row(3, 22, 40), " ( ) one          ");
    EXPECT_EQ(t.row(4, 22, 40), " ( ) two          ");
    EXPECT_EQ(t.row(5, 22, 40), std::string(18, ' '));
    // a has the focus: its chosen item's row is highlighted, hot keys stand out.
    EXPECT_EQ(t.screen().at(2, 4).attr, kFocusedItem);
    // Column 19 is the list's last cell, so the highlight must fill the whole row and not stop
    // after the text.
    EXPECT_EQ(t.screen().at(19, 4).attr, kFocusedItem);
    // The marker " ( ) " takes five cells, so the first letter stands in column 2 + 5 = 7.
    EXPECT_EQ(t.screen().at(7, 4).attr, kHotKey);
    EXPECT_EQ(t.screen().at(2, 3).attr, kNormal);
    EXPECT_EQ(t.screen().at(7, 3).attr, kHotKey);
    EXPECT_EQ(t.screen().at(23, 3).attr, kNormal);
    EXPECT_TRUE(t.screen().cursorVisible);
    // The cursor sits on the mark between the parentheses, two cells into the row: 2 + 2 here, 22
    // + 2 in list b.
    EXPECT_EQ(t.screen().cursorX, 4);
    EXPECT_EQ(t.screen().cursorY, 4);
    t.pushKey(kbTab);
  });
  then([&](HeadlessTerminal& t) {
    // Focus on b: with no item chosen, its first row has the focus.
    EXPECT_EQ(t.screen().at(2, 4).attr, kNormal);
    EXPECT_EQ(t.screen().at(22, 3).attr, kFocusedItem);
    EXPECT_EQ(t.screen().at(22, 4).attr, kNormal);
    EXPECT_EQ(t.screen().cursorX, 24);
    EXPECT_EQ(t.screen().cursorY, 3);
    // From item 0 the three keys choose 1, 0 and 1, which leaves "two" marked.
    t.pushKey(kbDown);
    t.pushKey(kbDown);  // wraps back to "one"
    t.pushKey(kbDown);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(4, 22, 40), " (\x07) two          ");
    EXPECT_EQ(t.screen().cursorY, 4);
    t.pushKey(kbEsc);
  });
  run();
  EXPECT_EQ(data, (Pair{1, 7}));  // Esc transfers nothing back
}

TEST_F(TvTest, RadioButtonsChooseByArrowsHotKeysAndSpace) {
  struct Case {
    const char* what;
    Pair start;
    std::vector<ushort> keys;  // plain letters as their character code
    Pair expected;
  };
  // In the Alt+G case, Tab moves to b, Alt+G returns to a and chooses item 2, and Down goes on to
  // 3; b keeps its 1.
  const Case cases[] = {
      {"no key keeps both, also a value outside the list", {2, 7}, {}, {2, 7}},
      {"Down chooses the next item", {0, 0}, {kbDown}, {1, 0}},
      {"Down reaches an item below the last row", {0, 0}, {kbDown, kbDown, kbDown}, {3, 0}},
      {"Down wraps to the first", {3, 0}, {kbDown}, {0, 0}},
      {"Up wraps to the last", {0, 0}, {kbUp}, {3, 0}},
      {"Right and Left move like Down and Up", {1, 0}, {kbRight, kbRight, kbLeft}, {2, 0}},
      {"arrows act on the focused list only", {0, 0}, {kbTab, kbDown}, {0, 1}},
      {"Space chooses the focused item", {0, 7}, {kbTab, ' '}, {0, 0}},
      {"Alt+hot key from another list focuses and chooses", {0, 1}, {kbTab, kbAltG, kbDown}, {3, 1}},
      {"plain hot key from a button", {0, 0}, {kbTab, kbTab, 'b'}, {1, 0}},
      {"plain hot key in the focused list", {0, 0}, {'g'}, {2, 0}},
  };
  std::vector<Pair> data;
  std::vector<ushort> results;
  // Filled before any dialog gets an element's address; growing the vector later could move the
  // records.
  for (const Case& c : cases) data.push_back(c.start);
  Lists l;
  then([&](HeadlessTerminal&) {
    // One step runs all the dialogs: each call returns on its case's Enter and the loop opens the
    // next, so case i answers dialog i.
    for (Pair& p : data) results.push_back(execDialog(twoLists(&l), &p));
  });
  for (const Case& c : cases)
    then([&c](HeadlessTerminal& t) {
      for (ushort k : c.keys) t.pushKey(k);
      t.pushKey(kbEnter);
    });
  run();
  ASSERT_EQ(data.size(), std::size(cases));
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(data[i], cases[i].expected) << cases[i].what;
    EXPECT_EQ(results[i], cmOK) << cases[i].what;
  }
}

TEST_F(TvTest, RadioButtonsChooseTheItemUnderTheMouseAtRelease) {
  auto press = [](HeadlessTerminal& t, int x, int y) {
    t.pushMouse(platform::InputEvent::Kind::MouseDown, x, y, mbLeftButton);
  };
  auto release = [](HeadlessTerminal& t, int x, int y) { t.pushMouse(platform::InputEvent::Kind::MouseUp, x, y, 0); };
  // The button stays in the mask while dragging; the release above passes 0.
  auto move = [](HeadlessTerminal& t, int x, int y) {
    t.pushMouse(platform::InputEvent::Kind::MouseMove, x, y, mbLeftButton);
  };
  struct Case {
    const char* what;
    std::function<void(HeadlessTerminal&)> mouse;
    Pair expected;
  };
  // List a starts at screen row 3, so a click in row 5 gives item 5 - 3 = 2. In list b the same
  // row has no item and the value stays.
  const Case cases[] = {
      {"click on an item", [](HeadlessTerminal& t) { t.click(12, 5); }, {2, 0}},
      {"click in the other list", [](HeadlessTerminal& t) { t.click(30, 4); }, {0, 1}},
      {"click on a row without an item", [](HeadlessTerminal& t) { t.click(30, 5); }, {0, 0}},
      {"drag to another item",
       [&](HeadlessTerminal& t) {
         press(t, 5, 3);
         move(t, 5, 4);
         release(t, 5, 4);
       },
       {1, 0}},
      {"release outside the list",
       [&](HeadlessTerminal& t) {
         press(t, 5, 4);
         move(t, 30, 8);
         release(t, 30, 8);
       },
       {0, 0}},
  };
  std::vector<Pair> data(std::size(cases), Pair{0, 0});
  Lists l;
  then([&](HeadlessTerminal&) {
    for (Pair& p : data) execDialog(twoLists(&l), &p);
  });
  for (const Case& c : cases)
    then([&c](HeadlessTerminal& t) {
      c.mouse(t);
      t.pushKey(kbEnter);
    });
  run();
  for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(data[i], cases[i].expected) << cases[i].what;
}

TEST_F(TvTest, RadioButtonsTransferOneWordAndTakeTheirItemLists) {
  TRadioButtons classic(TRect(0, 0, 10, 2), new TSItem("x", new TSItem("~y~", nullptr)));
  TRadioButtons listed(TRect(0, 0, 10, 2), std::vector<std::string>{"x", "~y~"});
  TRadioButtons empty(TRect(0, 0, 10, 0), nullptr);
  EXPECT_EQ(classic.strings, listed.strings);
  EXPECT_EQ(empty.itemCount(), 0);
  EXPECT_EQ(classic.dataSize(), 2);
  // Exactly two bytes are read and written, whatever surrounds them.
  unsigned char rec[4] = {0xAA, 0x01, 0x00, 0xBB};
  classic.setData(rec + 1);
  EXPECT_EQ(classic.value, 1);
  EXPECT_TRUE(classic.mark(1));
  EXPECT_FALSE(classic.mark(0));
  classic.press(0);
  classic.getData(rec + 1);
  EXPECT_EQ(rec[0], 0xAA);
  EXPECT_EQ(rec[1], 0x00);
  EXPECT_EQ(rec[2], 0x00);
  EXPECT_EQ(rec[3], 0xBB);
}
