// F1 in the running program: the help window at the context of the focused view, the
// help file's failures, and the window inside the program (F1 in it, Esc out of it).
#include <filesystem>
#include <functional>

#include "app_fixture.h"
#include "tv/controls.h"
#include "tv/execdialog.h"
#include "tv/helpwindow_topics.h"

using platform::HeadlessTerminal;

namespace {

// The help window's first text row: column 17 of row 4, 46 columns wide.
std::string helpLine(const HeadlessTerminal& t, int line = 0) { return t.row(4 + line, 17, 63); }
bool helpShown(const HeadlessTerminal& t) { return t.row(3, 15, 65).find(" Help ") != std::string::npos; }

// A help file whose topics say which context they are; context 0 links to 8.
std::vector<uint8_t> contextTopics() {
  std::map<int, HelpTopic> topics;
  for (int context : {3, 6, 7, 8})
    topics[context] = helpwin::topic({{false, " Context " + std::to_string(context) + "\n"}});
  topics[0] = helpwin::topic({{false, " Context 0\n\n"}, {true, "See the device window.\n"}},
                             {{"device window", 8}});
  return helpwin::helpFileBytes(topics);
}

// The program with one more key: F2 runs the dialog the test gives it.
class TestApp : public TMyApp {
 public:
  TestApp(TPlatform& p, std::function<TDialog*()> makeDialog) : TMyApp(p), makeDialog_(std::move(makeDialog)) {}
  void handleEvent(TEvent& event) override {
    if (event.what == evKeyDown && event.keyDown.keyCode == kbF2 && makeDialog_) {
      clearEvent(event);
      execDialog(makeDialog_(), nullptr);
      return;
    }
    TMyApp::handleEvent(event);
  }

 private:
  std::function<TDialog*()> makeDialog_;
};

// A dialog with a context of its own and two buttons, the first with a context too
// (the shape of the control panel) when buttonContext is not 0.
TDialog* dialogWith(ushort dialogContext, ushort buttonContext) {
  auto* d = new TDialog(TRect(20, 2, 60, 10), "Test");
  d->helpCtx = dialogContext;
  auto* first = new TButton(TRect(2, 2, 14, 4), "~E~gy", cmOK, bfNormal);
  first->helpCtx = buttonContext;
  d->insert(first);
  d->insert(new TButton(TRect(16, 2, 28, 4), "~K~et", cmCancel, bfNormal));
  d->flags = 0;
  return d;
}

class HelpAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    helpwin::writeFile("HOMHELP.HLP", contextTopics());
  }
  void TearDown() override {
    // A script that ended inside the help window would leave the flag set.
    EXPECT_FALSE(TMyApp::helpInUse);
    TMyApp::helpInUse = False;
    AppTest::TearDown();
  }
  bool runTestApp(std::function<TDialog*()> makeDialog = {}) {
    try {
      app_ = std::make_unique<TestApp>(platform_, std::move(makeDialog));
      app_->run();
      return true;
    } catch (const platform::NoMoreInput&) {
      return false;
    }
  }
  // After the steps that open something: F1 shows the topic of the context, and Esc
  // takes the window away again, leaving the screen as it was.
  void expectF1Opens(int context) {
    auto before = std::make_shared<platform::Screen>();
    then([&, before](HeadlessTerminal& t) {
      *before = t.screen();
      t.pushKey(kbF1);
    });
    then([&, context](HeadlessTerminal& t) {
      EXPECT_EQ(helpLine(t).substr(0, 10), " Context " + std::to_string(context)) << t.dump();
      t.pushKey(kbEsc);
    });
    then([&, before](HeadlessTerminal& t) {
      EXPECT_TRUE(t.screen().cells == before->cells) << t.dump();
      finished_ = true;
    });
  }
  // The help window is up: Esc takes it away at once, back to what was under it.
  void expectEscClosesHelp() {
    then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
    then([&](HeadlessTerminal& t) {
      EXPECT_FALSE(helpShown(t)) << t.dump();
      finished_ = true;
    });
  }
  bool finished_ = false;
};

TEST_F(HelpAppTest, F1OnTheDesktopOpensContext0AndEscRestoresTheScreen) {
  passStartup();
  expectF1Opens(0);
  runTestApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, F1InADialogOpensTheContextOfTheFocusedViewOrElseTheDialogs) {
  struct Case {
    ushort dialogContext, buttonContext;  // the first button's
    int tabs;                             // from the first button
    int expected;
  };
  const Case cases[] = {
      {8, hcNoContext, 0, 8},  // the device dialog's shape
      {7, hcNoContext, 1, 7},  // the configuration dialog's
      {3, 6, 0, 6},            // the control panel's, on a zone button
      {3, 6, 1, 3},            // ... and on one without a context
  };
  passStartup();
  for (const Case& c : cases) {
    then([&, c](HeadlessTerminal& t) {
      t.pushKey(kbF2);
      for (int i = 0; i < c.tabs; ++i) t.pushKey(kbTab);
    });
    expectF1Opens(c.expected);
    then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });  // closes the dialog
  }
  size_t next = 0;
  runTestApp([&] {
    const Case& c = cases[std::min(next++, std::size(cases) - 1)];
    return dialogWith(c.dialogContext, c.buttonContext);
  });
  EXPECT_EQ(next, std::size(cases));
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, F1InTheDeviceDialogOpensContext8) {
  passStartup();
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbF6);
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_TRUE(t.find(cp("Vissza"))) << t.dump();
    t.pushKey(kbTab);  // any of its buttons
  });
  expectF1Opens(8);
  runTestApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, F1AndTheF1ItemInsideTheHelpWindowDoNothing) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    ASSERT_TRUE(helpShown(t));
    t.pushKey(kbF1);
    t.click(3, 24);  // "F1 Help" on the status line
    t.pushKey(kbF3);  // and the other status keys are ignored in it
    t.pushKey(kbF10);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(helpLine(t).substr(0, 10), " Context 0");
    EXPECT_FALSE(t.find(cp("Biztos benne ?")));
  });
  expectEscClosesHelp();  // one Esc: no second window was under it
  runTestApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, TabEnterFollowsAReferenceAndEscClosesFromThere) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    // The reference is highlighted in the text.
    EXPECT_EQ(helpLine(t, 2).substr(0, 22), "See the device window.");
    EXPECT_EQ(t.screen().at(17 + 8, 6).attr, 0x1E);
    t.pushKey(kbTab);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(helpLine(t).substr(0, 10), " Context 8") << t.dump();
  });
  expectEscClosesHelp();
  runTestApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, MissingOrDamagedHelpFileShowsOnlyTheErrorBoxAndALaterF1TriesAgain) {
  const std::vector<uint8_t> good = contextTopics();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
  };
  const Case cases[] = {
      {"missing", {}},
      {"not a help file", {'F', 'B', 'H', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("HOMHELP.HLP");
    if (!c.bytes.empty()) helpwin::writeFile("HOMHELP.HLP", c.bytes);
    finished_ = false;
    passStartup();
    then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
    then([&](HeadlessTerminal& t) {
      int x = 0, y = 0;
      ASSERT_TRUE(t.find(cp("A helpfile-t nem lehet megnyitni"), &x, &y)) << t.dump();
      EXPECT_TRUE(t.find(cp("Hiba !")));
      EXPECT_FALSE(helpShown(t));
      // Flush left in the text area of the box, not centred.
      EXPECT_EQ(x, 20 + 3);
      t.pushKey(kbEnter);
    });
    then([&](HeadlessTerminal& t) {
      EXPECT_FALSE(t.find(cp("A helpfile-t nem lehet")));
      helpwin::writeFile("HOMHELP.HLP", good);
    });
    expectF1Opens(0);
    runTestApp();
    EXPECT_TRUE(finished_);
    app_.reset();
  }
}

// The program's own help text, as the build makes it.
TEST_F(HelpAppTest, TheProgramsHelpFileOpensAtEachContext) {
  const std::string built = std::string(LUMVERA_BINARY_DIR) + "/HOMHELP.HLP";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "no " << built;
  std::filesystem::copy_file(built, "HOMHELP.HLP", std::filesystem::copy_options::overwrite_existing);
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(helpLine(t), cp(" Lumvera - általános súgó") + std::string(21, ' ')) << t.dump();
    t.pushKey(kbEsc);
    t.pushKey(kbF6);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(helpLine(t).substr(0, 15), cp(" Mikrogép ablak")) << t.dump();
  });
  expectEscClosesHelp();
  runTestApp();
  EXPECT_TRUE(finished_);
}

}  // namespace
