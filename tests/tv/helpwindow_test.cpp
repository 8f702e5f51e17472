// The help window on the headless terminal: its look, the topic layout in it, choosing
// and following cross references, the back history, scrolling by keys and by mouse.
#include "tv/helpwindow.h"

#include <memory>

#include "helpwindow_topics.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;
using platform::InputEvent;

namespace {

// The window is centred on the 80x25 screen: its text area starts at (17, 4) and is
// 46 columns by 16 rows; the vertical bar is in column 64, the horizontal one in row 20.
constexpr int kLeft = 17, kTop = 4, kRows = 16, kVBar = 64, kHBar = 20;

// Context 0 laid out at 46 columns, line by line:
//  0 " Context 0"                1 ""
//  2 "See Alpha and Beta."       3 ""
//  4 "0123456789 123456789 123456789 123456789 Gamma"   (wrapped; "Gamma topic" goes on
//  5 "topic rest of it."                                  on the next line)
//  6..29 "Line 06" .. "Line 29"
// 30 "Wide: " + 50 x "x" + "END"  (59 columns)
// 31 "Delta is the last link."
std::map<int, HelpTopic> topics() {
  std::string lines;
  for (int i = 6; i <= 29; ++i) lines += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  lines += "Wide: " + std::string(50, 'x') + "END\nDelta is the last link.\n";
  return {
      {0, helpwin::topic({{false, " Context 0\n\n"},
                          {true,
                           "See Alpha and Beta.\n\n0123456789~123456789 123456789 123456789 "
                           "Gamma topic rest of it.\n"},
                          {false, lines}},
                         {{"Alpha", 1}, {"Beta", 2}, {"Gamma topic", 1}, {"Delta", 3}})},
      {1, helpwin::topic({{false, " Context 1\nBack to Home.\n"}}, {{"Home", 0}})},
      {2, helpwin::topic({{false, " Context 2\n"}})},
      // Its references only below the first page (at line 21).
      {4, helpwin::topic({{false, " Context 4\n" + lines.substr(0, 20 * 8)}, {true, "See Alpha or Beta.\n"}},
                         {{"Alpha", 1}, {"Beta", 2}})},
  };
}

class HelpWindowTest : public TvTest {
 protected:
  // Opens the window at a context and runs it modally until the script ends or it
  // closes; returns the command that closed it (0 when the script ran out first).
  ushort runHelp(int context) {
    auto file = helpwin::helpFile(topics());
    if (!file) return 0;
    window_ = new THelpWindow(std::move(*file), static_cast<ushort>(context));
    app_->flushScreen();
    before_ = term_.screen();
    ushort result = 0;
    try {
      result = app_->execView(window_);
      app_->flushScreen();
    } catch (const platform::NoMoreInput&) {
    }
    EXPECT_TRUE(term_.scriptDone()) << "the window closed before the script ended";
    return result;
  }
  void TearDown() override { TObject::destroy(window_); }

  THelpViewer& viewer() { return *window_->viewer; }
  std::string cp(std::string_view s) { return platform::toCp(s); }
  // Text line y of the text area (0-based) as shown.
  std::string textRow(const HeadlessTerminal& t, int y) { return t.row(kTop + y, kLeft, kLeft + 46); }
  uchar attr(const HeadlessTerminal& t, int x, int y) { return t.screen().at(x, y).attr; }
  // Attributes of a run of cells on one row, all the same or 0 when they differ.
  uchar runAttr(const HeadlessTerminal& t, int x, int y, int n) {
    uchar a = attr(t, x, y);
    for (int i = 1; i < n; ++i)
      if (attr(t, x + i, y) != a) return 0;
    return a;
  }

  THelpWindow* window_ = nullptr;
  platform::Screen before_;
};

// Black on cyan, yellow on cyan, yellow on blue.
constexpr uchar kText = 0x30, kLink = 0x3E, kChosen = 0x1E, kFrame = 0x3F, kIcon = 0x3A, kBar = 0x13;

TEST_F(HelpWindowTest, LooksLikeTheClassicCyanHelpWindow) {
  then([&](HeadlessTerminal& t) {
    // Frame: double lines in the active colour, the title centred in the top edge, the
    // close icon at its left and the zoom icon at its right, the icons' marks in their
    // own colour; single-line corners at the bottom, in the icon colour.
    EXPECT_EQ(t.row(3, 15, 20), "\xC9\xCD[\xFE]");
    EXPECT_EQ(t.row(3, 60, 65), "[\x18]\xCD\xBB");
    EXPECT_EQ(attr(t, 17, 3), kFrame);
    EXPECT_EQ(attr(t, 18, 3), kIcon);
    EXPECT_EQ(attr(t, 61, 3), kIcon);
    EXPECT_EQ(attr(t, 62, 3), kFrame);
    EXPECT_EQ(t.row(20, 15, 17), "\xC0\xC4");
    EXPECT_EQ(t.row(20, 63, 65), "\xC4\xD9");
    for (int x : {15, 16, 63, 64}) EXPECT_EQ(attr(t, x, 20), kIcon) << x;
    EXPECT_EQ(t.row(3, 15, 65).find(" Help "), 22u);
    EXPECT_EQ(attr(t, 15, 3), kFrame);
    EXPECT_EQ(attr(t, 16, 4), kFrame);  // the blank column left of the text
    EXPECT_EQ(attr(t, 63, 4), kFrame);  // ... and right of it
    // Text area: black on cyan.
    EXPECT_EQ(textRow(t, 0), cp(" Context 0") + std::string(36, ' '));
    EXPECT_EQ(runAttr(t, kLeft, kTop, 46), kText);
    // Vertical bar on the right edge: arrows, the indicator at the top.
    EXPECT_EQ(t.screen().at(kVBar, kTop).ch, 0x1E);
    EXPECT_EQ(t.screen().at(kVBar, kTop + 1).ch, 0xFE);
    EXPECT_EQ(t.screen().at(kVBar, kTop + kRows - 1).ch, 0x1F);
    EXPECT_EQ(runAttr(t, kVBar, kTop, 1), kBar);
    // Horizontal bar on the bottom edge, under the text.
    EXPECT_EQ(t.screen().at(kLeft, kHBar).ch, 0x11);
    EXPECT_EQ(t.screen().at(kLeft + 1, kHBar).ch, 0xFE);
    EXPECT_EQ(t.screen().at(kLeft + 45, kHBar).ch, 0x10);
    // Shadow right of and under the window.
    EXPECT_EQ(attr(t, 65, 4), 0x08);
    EXPECT_EQ(attr(t, 30, 21), 0x08);
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(0), cmCancel);
  // Closed: the screen is as it was before.
  EXPECT_TRUE(term_.screen().cells == before_.cells);
}

TEST_F(HelpWindowTest, WrapsToTheTextWidthAndHighlightsReferences) {
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 2).substr(0, 19), cp("See Alpha and Beta."));
    // The wrapped paragraph fills the 46 columns; 0xFF shows as a blank and is no break.
    EXPECT_EQ(textRow(t, 4), cp("0123456789 123456789 123456789 123456789 Gamma"));
    EXPECT_EQ(textRow(t, 5).substr(0, 18), cp("topic rest of it. "));
    EXPECT_EQ(runAttr(t, kLeft + 4, kTop + 2, 5), kChosen);  // Alpha, the first, chosen
    EXPECT_EQ(attr(t, kLeft + 9, kTop + 2), kText);
    EXPECT_EQ(runAttr(t, kLeft + 14, kTop + 2, 4), kLink);  // Beta
    EXPECT_EQ(attr(t, kLeft + 18, kTop + 2), kText);        // not the full stop
    // A reference broken over two lines is highlighted on both.
    EXPECT_EQ(attr(t, kLeft + 40, kTop + 4), kText);
    EXPECT_EQ(runAttr(t, kLeft + 41, kTop + 4, 5), kLink);
    EXPECT_EQ(runAttr(t, kLeft, kTop + 5, 5), kLink);
    EXPECT_EQ(attr(t, kLeft + 5, kTop + 5), kText);
    // Pre-formatted lines stay as they are, cut at the edge.
    EXPECT_EQ(textRow(t, 6).substr(0, 8), cp("Line 06 "));
  });
  runHelp(0);
  EXPECT_EQ(viewer().layout().lines.size(), 32u);
}

TEST_F(HelpWindowTest, ReWrapsWhenTheViewerGetsNarrower) {
  then([&](HeadlessTerminal& t) {
    viewer().scrollTo(0, 3);
    window_->viewer->changeBounds(TRect(2, 1, 42, 17));  // 40 columns
    EXPECT_EQ(viewer().selectedRef(), 2);                // the first reference in sight: Gamma topic
    t.pushKey(kbF1);                                     // (no key of the viewer's)
  });
  then([&](HeadlessTerminal& t) {
    // The first line shown stays; "Gamma topic" now starts the next line, whole.
    EXPECT_EQ(viewer().delta().y, 3);
    EXPECT_EQ(textRow(t, 1).substr(0, 40), cp("0123456789 123456789 123456789 123456789"));
    EXPECT_EQ(textRow(t, 2).substr(0, 12), cp("Gamma topic "));
    EXPECT_EQ(runAttr(t, kLeft, kTop + 2, 11), kChosen);
    EXPECT_EQ(runAttr(t, kLeft, kTop + 1, 40), kText);
  });
  runHelp(0);
}

TEST_F(HelpWindowTest, TabAndShiftTabChooseReferencesInTurnAndWrap) {
  // After each key: the chosen reference and the first line shown.
  struct Step {
    ushort key;
    int chosen;
    int top;
  };
  // The first reference is chosen at the start.
  const Step steps[] = {
      {kbTab, 1, 0},       {kbTab, 2, 0}, {kbTab, 3, 16},  // Delta is out of sight: scrolled to it
      {kbTab, 0, 2},                                       // wraps to Alpha, scrolled back just far enough
      {kbShiftTab, 3, 16},                                 // and back again
      {kbShiftTab, 2, 4},
  };
  for (const Step& s : steps) {
    then([&, s](HeadlessTerminal& t) { t.pushKey(s.key); });
    then([&, s](HeadlessTerminal&) {
      EXPECT_EQ(viewer().selectedRef(), s.chosen) << "after key " << s.key << " to " << s.chosen;
      EXPECT_EQ(viewer().delta().y, s.top) << "after key " << s.key << " to " << s.chosen;
    });
  }
  then([&](HeadlessTerminal& t) {
    // Gamma topic at the top line now: chosen colour on both of its parts, the others
    // in the link colour.
    EXPECT_EQ(runAttr(t, kLeft + 41, kTop, 5), kChosen);
    EXPECT_EQ(runAttr(t, kLeft, kTop + 1, 5), kChosen);
  });
  runHelp(0);
}

TEST_F(HelpWindowTest, EnterFollowsTheFirstReferenceAndShiftTabThenEnterTheLast) {
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().selectedRef(), 0);
    t.pushKey(kbEnter);  // Alpha
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 1"));
    // After the jump the new topic's first reference is chosen, drawn yellow on blue.
    EXPECT_EQ(viewer().selectedRef(), 0);
    EXPECT_EQ(runAttr(t, kLeft + 8, kTop + 1, 4), kChosen);  // Home
    t.pushKey(kbBack);
  });
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbShiftTab);  // wraps to Delta, the last
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 3);
    EXPECT_EQ(viewer().selectedRef(), -1);  // the substitute text has no references
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(0), cmCancel);
}

TEST_F(HelpWindowTest, EnterFollowsTheChosenReferenceAndBackspaceOrAltF1GoBack) {
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbEnter);  // Alpha, chosen at the start
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 1"));
    t.pushKey(kbBack);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 0"));
    EXPECT_EQ(viewer().selectedRef(), 0);
    t.pushKey(kbTab);
    t.pushKey(kbEnter);  // Beta
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 2")) << t.dump();
    EXPECT_EQ(viewer().context(), 2);
    t.pushKey(kbBack);
  });
  then([&](HeadlessTerminal& t) {
    // Back where it was, with Beta still chosen.
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 0"));
    EXPECT_EQ(runAttr(t, kLeft + 14, kTop + 2, 4), kChosen);
    EXPECT_EQ(runAttr(t, kLeft + 4, kTop + 2, 5), kLink);
    t.pushKey(kbTab);
    t.pushKey(kbEnter);  // Gamma topic
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 1"));
    t.pushKey(kbTab);  // the only one: stays on Home
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 0"));
    t.pushKey(0x6800);  // Alt+F1
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 1"));
    t.pushKey(0x6800);
    t.pushKey(kbBack);
    t.pushKey(kbBack);  // nothing left to go back to
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 0"));
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(0), cmCancel);
}

TEST_F(HelpWindowTest, ContextWithoutTopicAndReferenceToNoTopicShowTheSubstitute) {
  const std::string none = cp(" No help available in this context.");
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0), std::string(46, ' '));
    EXPECT_EQ(textRow(t, 1).substr(0, none.size() + 1), none + " ");
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(5), cmCancel);

  // Delta points at context 3, which has no topic.
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbEnd);  // Delta, the only reference in sight, is chosen
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Delta is the last link.")));
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 1).substr(0, none.size()), none) << t.dump();
    EXPECT_EQ(viewer().delta().y, 0);
  });
  TObject::destroy(window_);
  window_ = nullptr;
  runHelp(0);
}

TEST_F(HelpWindowTest, KeysScrollWithinTheTextAndTheBarsFollow) {
  struct Step {
    ushort key;
    int x, y;
  };
  // 32 lines in 16 rows: the last first line is 16; 59 columns in 46: the last first
  // column is 13.
  const Step steps[] = {
      {kbDown, 0, 1},      {kbUp, 0, 0},       {kbUp, 0, 0},    {kbPgDn, 0, 15}, {kbPgDn, 0, 16},    {kbDown, 0, 16},
      {kbPgUp, 0, 1},      {kbPgUp, 0, 0},     {kbEnd, 0, 16},  {kbHome, 0, 0},  {kbCtrlEnd, 0, 16}, {kbCtrlHome, 0, 0},
      {kbCtrlPgDn, 0, 16}, {kbCtrlPgUp, 0, 0}, {kbRight, 1, 0}, {kbLeft, 0, 0},  {kbLeft, 0, 0},
  };
  for (const Step& s : steps) {
    then([&, s](HeadlessTerminal& t) { t.pushKey(s.key); });
    then([&, s](HeadlessTerminal&) {
      EXPECT_EQ(viewer().delta(), (TPoint{s.x, s.y})) << "key " << std::hex << s.key;
      EXPECT_EQ(window_->viewer->vScrollBar->value, s.y);
      EXPECT_EQ(window_->viewer->hScrollBar->value, s.x);
    });
  }
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbEnd);
    for (int i = 0; i < 20; ++i) t.pushKey(kbRight);
  });
  then([&](HeadlessTerminal& t) {
    // At the bottom right: the last lines, their ends, both indicators at the far end.
    EXPECT_EQ(viewer().delta(), (TPoint{13, 16}));
    EXPECT_EQ(textRow(t, 14), std::string(43, 'x') + "END");
    EXPECT_EQ(textRow(t, 15).substr(0, 10), cp("last link."));
    EXPECT_EQ(t.screen().at(kVBar, kTop + kRows - 2).ch, 0xFE);
    EXPECT_EQ(t.screen().at(kLeft + 44, kHBar).ch, 0xFE);
  });
  runHelp(0);
}

TEST_F(HelpWindowTest, ScrollingTheChosenReferenceAwayUnchoosesIt) {
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbTab);   // Beta, on line 2
    t.pushKey(kbPgDn);  // lines 15..30 shown
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().selectedRef(), -1);
    t.pushKey(kbEnter);  // follows nothing
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 0);
    t.pushKey(kbTab);  // none in sight: the next one below, Delta
  });
  then([&](HeadlessTerminal&) {
    EXPECT_EQ(viewer().selectedRef(), 3);
    EXPECT_EQ(viewer().delta().y, 16);
  });
  runHelp(0);
}

// Enter follows only a reference drawn as chosen: with none in sight none is chosen,
// and the first one scrolled into sight is.
TEST_F(HelpWindowTest, TheChosenReferenceIsAlwaysOneInSight) {
  auto chosenCells = [&](const HeadlessTerminal& t) {
    int n = 0;
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < 46; ++x) n += attr(t, kLeft + x, kTop + y) == kChosen;
    return n;
  };
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().selectedRef(), -1);
    EXPECT_EQ(chosenCells(t), 0);
    t.pushKey(kbEnter);  // follows nothing
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 4);
    t.pushKey(kbPgDn);  // to the end, lines 6..21: Alpha and Beta on the last
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().selectedRef(), 0);
    EXPECT_EQ(runAttr(t, kLeft + 4, kTop + 15, 5), kChosen) << t.dump();
    EXPECT_EQ(chosenCells(t), 5);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 1);
    t.pushKey(kbEsc);
  });
  runHelp(4);
}

// A chosen reference scrolled away gives way to the first one still in sight.
TEST_F(HelpWindowTest, ScrollingTheChosenReferenceAwayChoosesTheFirstInSight) {
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbTab);  // Beta, on line 2
    for (int i = 0; i < 3; ++i) t.pushKey(kbDown);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().selectedRef(), 2);  // Gamma topic, on lines 4 and 5
    EXPECT_EQ(runAttr(t, kLeft + 41, kTop + 1, 5), kChosen) << t.dump();
    t.pushKey(kbEsc);
  });
  runHelp(0);
}

TEST_F(HelpWindowTest, MouseFollowsAClickedReferenceAndWorksTheScrollBar) {
  then([&](HeadlessTerminal& t) {
    // Pressed on Alpha, let go elsewhere: chosen but not followed.
    t.pushMouse(InputEvent::Kind::MouseDown, kLeft + 5, kTop + 2, mbLeftButton);
    t.pushMouse(InputEvent::Kind::MouseMove, kLeft + 12, kTop + 2, mbLeftButton);
    t.pushMouse(InputEvent::Kind::MouseUp, kLeft + 12, kTop + 2, 0);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 0);
    EXPECT_EQ(viewer().selectedRef(), 0);
    t.click(kLeft + 2, kTop + 5);  // on "topic", the second part of Gamma topic
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 1);
    t.click(kLeft + 9, kTop + 1);  // "Home"
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 0);
    t.click(kLeft + 10, kTop + 2);     // plain text
    t.click(kVBar, kTop + kRows - 1);  // the down arrow
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(viewer().context(), 0);
    EXPECT_EQ(viewer().delta().y, 1);
    t.click(kVBar, kTop + 10);  // the page area below the indicator
  });
  then([&](HeadlessTerminal&) { EXPECT_EQ(viewer().delta().y, 16); });
  runHelp(0);
}

TEST_F(HelpWindowTest, F1AndOtherCommandsLeaveTheWindowAsItIs) {
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbF1);  // the status line turns it into cmHelp
    t.pushKey(kbF3);  // a command the window does not know
    t.pushText("q");
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(textRow(t, 0).substr(0, 10), cp(" Context 0"));
    EXPECT_TRUE(window_->getState(sfModal));
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(0), cmCancel);
}

TEST_F(HelpWindowTest, MovedByTheTitleGrownByTheCornerZoomedAndClosedByTheIcons) {
  using K = InputEvent::Kind;
  auto frameAt = [&](const HeadlessTerminal& t, int x, int y) { return t.screen().at(x, y).ch; };
  then([&](HeadlessTerminal& t) {
    // Dragged by the title from (30, 3) to (35, 6): the window moves by (5, 3).
    t.pushMouse(K::MouseDown, 30, 3, mbLeftButton);
    t.pushMouse(K::MouseMove, 33, 5, mbLeftButton);
    t.pushMouse(K::MouseMove, 35, 6, mbLeftButton);
  });
  then([&](HeadlessTerminal& t) {
    // While dragged: single lines in the icon colour, no icons.
    EXPECT_EQ(t.row(6, 20, 25), "\xDA\xC4\xC4\xC4\xC4");
    EXPECT_EQ(attr(t, 20, 6), kIcon);
    t.pushMouse(K::MouseUp, 35, 6, 0);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(20, 6, 70, 24));
    EXPECT_EQ(frameAt(t, 20, 6), 0xC9) << t.dump();
    EXPECT_EQ(frameAt(t, 69, 23), 0xD9);
    EXPECT_EQ(t.row(7, 22, 32), cp(" Context 0"));
    // Grown by the corner from (69, 23) to (59, 21): 40 by 16, the text re-wrapped.
    t.pushMouse(K::MouseDown, 69, 23, mbLeftButton);
    t.pushMouse(K::MouseMove, 59, 21, mbLeftButton);
    t.pushMouse(K::MouseUp, 59, 21, 0);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(20, 6, 60, 22));
    EXPECT_EQ(viewer().size, (TPoint{36, 14}));
    EXPECT_EQ(t.row(11, 22, 53), cp("0123456789 123456789 123456789 "));
    EXPECT_EQ(t.row(12, 22, 37), cp("123456789 Gamma"));
    EXPECT_EQ(frameAt(t, 59, 21), 0xD9);
    EXPECT_EQ(frameAt(t, 59, 7), 0x1E);  // the vertical bar on the new right edge
    EXPECT_EQ(frameAt(t, 59, 20), 0x1F);
    EXPECT_EQ(frameAt(t, 57, 21), 0x10);  // the horizontal one on the new bottom edge
    t.click(56, 6);                       // the zoom icon
  });
  then([&](HeadlessTerminal& t) {
    // Zoomed: the whole desktop, rows 1 to 23; the icon shows it can be restored.
    EXPECT_EQ(window_->getBounds(), TRect(0, 1, 80, 24));
    EXPECT_EQ(frameAt(t, 0, 1), 0xC9);
    EXPECT_EQ(frameAt(t, 79, 23), 0xD9);
    EXPECT_EQ(t.row(1, 75, 78), "[\x12]");
    EXPECT_EQ(viewer().size, (TPoint{76, 21}));
    t.click(76, 1);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(20, 6, 60, 22));
    EXPECT_EQ(t.row(6, 55, 58), "[\x18]");
    t.click(22, 6);  // the close icon
  });
  EXPECT_EQ(runHelp(0), cmCancel);
}

TEST_F(HelpWindowTest, ScrollBarsWithNothingToScrollShowTheTrackOnly) {
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.screen().at(kVBar, kTop).ch, 0x1E);
    for (int y = kTop + 1; y < kTop + kRows - 1; ++y) {
      EXPECT_EQ(t.screen().at(kVBar, y).ch, 0xB2) << y;
      EXPECT_EQ(attr(t, kVBar, y), kBar) << y;
    }
    EXPECT_EQ(t.screen().at(kVBar, kTop + kRows - 1).ch, 0x1F);
    EXPECT_EQ(t.row(kHBar, kLeft, kLeft + 46), "\x11" + std::string(44, '\xB2') + "\x10");
    EXPECT_EQ(runAttr(t, kLeft, kHBar, 46), kBar);
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(2), cmCancel);
}

}  // namespace

// Ctrl+F5 as the classic offers it: arrows move, Shift+arrows resize, Enter keeps the
// result, Esc puts the window back where that move began. The window is drawn dragged
// meanwhile, and keys reach nothing else.
TEST_F(HelpWindowTest, CtrlF5MovesAndResizesByKeysEnterKeepsEscRestores) {
  auto keys = [](std::initializer_list<std::pair<ushort, uchar>> list) {
    return [list](HeadlessTerminal& t) {
      for (auto [key, shift] : list) t.pushKey(key, shift);
    };
  };
  int chosen = -2;
  then([&](HeadlessTerminal& t) {
    chosen = viewer().selectedRef();
    keys({{kbCtrlF5, 0}, {kbRight, 0}, {kbRight, 0}, {kbDown, 0}})(t);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(17, 4, 67, 22));
    EXPECT_EQ(t.screen().at(17, 4).ch, 0xDA);  // single lines while under way
    EXPECT_EQ(attr(t, 17, 4), kIcon);
    keys({{kbRight, kbLeftShift}, {kbRight, kbLeftShift}, {kbRight, kbLeftShift}, {kbUp, kbRightShift}, {kbEnter, 0}})(
        t);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(17, 4, 70, 21));
    EXPECT_EQ(viewer().size, (TPoint{49, 15}));
    EXPECT_EQ(t.screen().at(17, 4).ch, 0xC9) << t.dump();  // active again
    EXPECT_EQ(t.screen().at(69, 20).ch, 0xD9);
    keys({{kbCtrlF5, 0}, {kbLeft, 0}, {kbDown, kbLeftShift}, {kbTab, 0}, {kbEsc, 0}})(t);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(17, 4, 70, 21));
    EXPECT_EQ(viewer().selectedRef(), chosen) << "Tab during the move chose no other reference";
    t.pushKey(kbEsc);  // now it closes the window
  });
  EXPECT_EQ(runHelp(0), cmCancel);
}

// Dragged down as far as it goes, the window (run over the whole program) is cut at
// the desktop's bottom edge: the status line stays in sight, clicks on it reach it.
TEST_F(HelpWindowTest, DraggedBelowTheDesktopItIsCutAtItsEdge) {
  using K = InputEvent::Kind;
  then([&](HeadlessTerminal& t) {
    t.pushMouse(K::MouseDown, 30, 3, mbLeftButton);
    t.pushMouse(K::MouseMove, 30, 24, mbLeftButton);
    t.pushMouse(K::MouseUp, 30, 24, 0);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(15, 23, 65, 41));
    for (int x = 0; x < 80; ++x) EXPECT_EQ(t.screen().at(x, 24), before_.at(x, 24)) << "status line, column " << x;
    EXPECT_EQ(t.screen().at(15, 23).ch, 0xC9);  // its top row on the desktop's last
    t.click(2, 24);                             // "F1 Help" of the status line: the window stays as it is
    t.pushKey(kbCtrlF5);
    t.pushKey(kbUp);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(window_->getBounds(), TRect(15, 22, 65, 40));
    for (int x = 0; x < 80; ++x) EXPECT_EQ(t.screen().at(x, 24), before_.at(x, 24)) << "status line, column " << x;
    t.pushKey(kbEsc);
  });
  EXPECT_EQ(runHelp(0), cmCancel);
}
