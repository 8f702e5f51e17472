#include <vector>

#include "helpwindow_topics.h"
#include "tv/controls.h"
#include "tv/execdialog.h"
#include "tv/helpwindow.h"
#include "tv/msgbox.h"
#include "tv/window.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;

namespace {

// A dialog of static texts (not selectable) and buttons (selectable), in this order.
TDialog* dialogOf(const std::vector<bool>& selectable, std::vector<TView*>* views) {
  auto* d = new TDialog(TRect(0, 0, 40, 12), "T");
  int y = 1;
  for (bool s : selectable) {
    TView* v = s ? static_cast<TView*>(new TButton(TRect(2, y, 12, y + 2), "~B~", cmOK, bfNormal))
                 : static_cast<TView*>(new TStaticText(TRect(2, y, 12, y + 1), "t"));
    d->insert(v);
    views->push_back(v);
    y += 2;
  }
  return d;
}

}  // namespace

TEST_F(TvTest, CurrentControlAfterInsertsIsFirstIfSelectableElseLastSelectable) {
  struct Case {
    std::vector<bool> selectable;
    int current;
  };
  const Case cases[] = {
      {{true, true, true}, 0},          // buttons only: the first
      {{false, true, true}, 2},         // text first: the last button
      {{true, true, false}, 0},         // text last: still the first
      {{false, true, false, true}, 3},  // message-box shape
  };
  for (const Case& c : cases) {
    std::vector<TView*> views;
    TDialog* d = dialogOf(c.selectable, &views);
    EXPECT_EQ(d->current, views[static_cast<size_t>(c.current)]);
    TObject::destroy(d);
  }
}

TEST_F(TvTest, SelectNextMovesForwardSkippingUnselectableAndWraps) {
  std::vector<TView*> v;
  TDialog* d = dialogOf({false, true, false, true, true}, &v);
  ASSERT_EQ(d->current, v[4]);
  d->selectNext(False);  // wraps past the frame and the text
  EXPECT_EQ(d->current, v[1]);
  d->selectNext(False);
  EXPECT_EQ(d->current, v[3]);
  d->selectNext(True);
  EXPECT_EQ(d->current, v[1]);
  d->selectNext(True);
  EXPECT_EQ(d->current, v[4]);
  TObject::destroy(d);
}

TEST_F(TvTest, EnterPressesFocusedButtonElseDefaultAndEscCancels) {
  auto build = [] {
    auto* d = new TDialog(TRect(0, 0, 40, 10), "T");
    d->insert(new TButton(TRect(2, 2, 12, 4), "~Y~es", cmYes, bfDefault));
    d->insert(new TButton(TRect(14, 2, 24, 4), "~N~o", cmNo, bfNormal));
    d->insert(new TStaticText(TRect(2, 5, 30, 6), "text"));
    return d;
  };
  std::vector<ushort> results;
  // The first step runs the five dialogs; the later ones answer them in turn.
  then([&](HeadlessTerminal&) {
    for (int i = 0; i < 5; ++i) results.push_back(execDialog(build(), nullptr));
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // focus on Yes (first)
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbTab);
    t.pushKey(kbEnter);
  });  // No focused
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbAltN); });  // Alt+hot key
  then([&](HeadlessTerminal& t) { t.pushText("y"); });    // plain hot key
  run();
  EXPECT_EQ(results, (std::vector<ushort>{cmYes, cmNo, cmCancel, cmNo, cmYes}));
}

TEST_F(TvTest, StatusLineTranslatesKeysInsideModalDialogs) {
  ushort result = 0;
  std::vector<ushort> seen;
  struct Spy : TDialog {
    std::vector<ushort>* seen;
    Spy(std::vector<ushort>* s) : TDialog(TRect(0, 0, 30, 8), "S"), seen(s) {
      insert(new TButton(TRect(2, 2, 12, 4), "O~K~", cmOK, bfDefault));
    }
    void handleEvent(TEvent& e) override {
      if (e.what == evCommand) seen->push_back(e.message.command);
      TDialog::handleEvent(e);
    }
  };
  then([&](HeadlessTerminal&) { result = execDialog(new Spy(&seen), nullptr); });
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbF3);
    t.click(14, 24);  // " F3 Three" on the status line
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(result, cmOK);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], 3003);
  EXPECT_EQ(seen[1], 3003);
}

TEST_F(TvTest, MessageBoxLayoutTitleAndCentredLines) {
  MsgBoxText::errorText = "Hiba !";
  then([&](HeadlessTerminal&) { messageBox("\x03One\n\x03Second line", mfError | mfOKButton); });
  then([&](HeadlessTerminal& t) {
    // 40x9 centred in the 80x23 desktop: columns 20..59, rows 1 + 7 .. 1 + 15.
    EXPECT_EQ(t.screen().at(20, 8).ch, 0xC9);   // ╔
    EXPECT_EQ(t.screen().at(59, 16).ch, 0xBC);  // ╝
    EXPECT_NE(t.row(8).find("Hiba !"), std::string::npos);
    // Static text at (3, 2)-(38, 6): 35 columns; "One" centred in them.
    EXPECT_EQ(t.row(10).substr(23, 35), std::string(16, ' ') + "One" + std::string(16, ' '));
    EXPECT_EQ(t.row(11).substr(23, 35).find("Second line"), 12u);
    // The OK button at (15, 6)-(25, 8), focused (white on green): its face from
    // column 36, the title centred in it.
    EXPECT_EQ(t.row(14).substr(35, 10).find("OK"), 4u);
    EXPECT_EQ(t.screen().at(39, 14).attr, 0x2F);
    EXPECT_EQ(t.screen().at(40, 14).attr, 0x2E);  // hot key K
    t.pushKey(kbEsc);
  });
  run();
}

TEST_F(TvTest, StaticTextWrapsWordsAndBreaksLines) {
  struct Probe : TStaticText {
    using TStaticText::TStaticText;
  };
  then([&](HeadlessTerminal&) {
    auto* d = new TDialog(TRect(0, 0, 30, 10), "");
    d->insert(new Probe(TRect(1, 1, 11, 6), "alpha beta gamma\n\x03mid"));
    TProgram::deskTop->insert(d);
  });
  then([&](HeadlessTerminal& t) {
    // Dialog at desktop (0,0) = screen (0,1); text at (1,2).
    EXPECT_EQ(t.row(2).substr(1, 10), "alpha beta");
    EXPECT_EQ(t.row(3).substr(1, 10), "gamma     ");
    EXPECT_EQ(t.row(4).substr(1, 10), "   mid    ");
  });
  run();
}

TEST_F(TvTest, DestroyTakesTheViewOffItsOwnerWithoutDanglingCurrent) {
  std::vector<TView*> v;
  TDialog* d = dialogOf({true, true}, &v);
  TProgram::deskTop->insert(d);
  EXPECT_EQ(TProgram::deskTop->current, d);
  TObject::destroy(d);
  EXPECT_EQ(TProgram::deskTop->current, nullptr);
  EXPECT_EQ(TProgram::deskTop->subviews().size(), 1u);  // the background
  TObject::destroy(nullptr);
}

TEST_F(TvTest, IdleWaitsUntilTheNextSecondAndPaintsOnlyWhenAsked) {
  int idles = 0;
  struct CountingApp : TApplication {
    int* n;
    CountingApp(TPlatform& p, int* c)
        : TApplication(p, TProgInit{&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop}), n(c) {}
    void idle() override { ++*n; }
  };
  app_.reset();
  app_ = std::make_unique<CountingApp>(platform_, &idles);
  int shows = 0;
  then([&](HeadlessTerminal& t) { shows = t.showCalls(); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(idles, 2);
    EXPECT_EQ(t.changedCellsLastShow(), 0);
    EXPECT_EQ(t.showCalls(), shows + 1);
  });
  run();
}

TEST_F(TvTest, AHeldMouseButtonRepeatsUntilReleased) {
  // A view that follows the mouse while its button is held, counting the repeats.
  struct Tracker : TView {
    int autos = 0;
    Tracker() : TView(TRect(0, 0, 10, 5)) { eventMask |= evMouseAuto; }
    void handleEvent(TEvent& e) override {
      if (e.what != evMouseDown) return;
      while (mouseEvent(e, evMouseAuto)) ++autos;
      clearEvent(e);
    }
  };
  auto* tracker = new Tracker;
  TProgram::deskTop->insert(tracker);
  then([&](HeadlessTerminal& t) { t.pushMouse(platform::InputEvent::Kind::MouseDown, 2, 2, mbLeftButton); });
  then([&](HeadlessTerminal&) { clock_.advanceMs(399); });  // not yet
  then([&](HeadlessTerminal&) {
    EXPECT_EQ(tracker->autos, 0);
    clock_.advanceMs(1);
  });
  then([&](HeadlessTerminal&) {
    EXPECT_EQ(tracker->autos, 1);
    clock_.advanceMs(100);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(tracker->autos, 2);
    t.pushMouse(platform::InputEvent::Kind::MouseUp, 2, 2, 0);
  });
  then([&](HeadlessTerminal&) { clock_.advanceMs(1000); });
  then([&](HeadlessTerminal&) { EXPECT_EQ(tracker->autos, 2); });
  run();
}

// Only the focused window is drawn active: a modal dialog under another one, under a
// message box and under the help window is drawn inactive, without icons.
TEST_F(TvTest, OnlyTheFocusedWindowIsDrawnActiveUnderNestedModalViews) {
  const std::string active = "\xC9\xCD[\xFE]", inactive = "\xDA\xC4\xC4\xC4\xC4";
  // The top left of each window: A at (0, 1), B at (10, 5), the message box at (20, 8).
  auto top = [](const HeadlessTerminal& t, int x, int y) { return t.row(y, x, x + 5); };
  ushort boxResult = 0;
  then([&](HeadlessTerminal&) {
    auto* a = new TDialog(TRect(0, 0, 40, 12), "A");
    TDisposer dispose(a);
    TProgram::deskTop->execView(a);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(top(t, 0, 1), active);
    auto* b = new TDialog(TRect(10, 4, 50, 16), "B");
    TDisposer dispose(b);
    TProgram::deskTop->execView(b);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(top(t, 0, 1), inactive);
    EXPECT_EQ(top(t, 10, 5), active);
    boxResult = messageBox("Box", mfError | mfOKButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(top(t, 0, 1), inactive);
    EXPECT_EQ(top(t, 10, 5), inactive);
    EXPECT_EQ(top(t, 20, 8), active) << t.dump();
    EXPECT_EQ(t.screen().at(23, 8).attr, 0x7A);  // the close icon's mark
    auto file = helpwin::helpFile({{0, helpwin::topic({{false, "Help\n"}})}});
    ASSERT_TRUE(file);
    auto* help = new THelpWindow(std::move(*file), 0);
    TDisposer dispose(help);
    TProgram::application->execView(help);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(top(t, 0, 1), inactive);
    EXPECT_EQ(top(t, 10, 5), inactive);
    EXPECT_EQ(t.row(3, 15, 20), active);
    t.pushKey(kbEsc);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(top(t, 10, 5), inactive);
    EXPECT_EQ(top(t, 20, 8), active);
    t.click(22, 8);  // the box's close icon
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(boxResult, cmCancel);
    EXPECT_EQ(top(t, 0, 1), inactive);
    EXPECT_EQ(top(t, 10, 5), active);
    t.pushKey(kbEsc);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(top(t, 0, 1), active);
    t.pushKey(kbEsc);
  });
  run();
  EXPECT_TRUE(term_.scriptDone());
}
