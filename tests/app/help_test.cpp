// F1 in the running program: the help window at the context of the focused view, the
// help file's failures, and the window inside the program (F1 in it, Esc out of it).
#include <filesystem>

#include "app_fixture.h"
#include "common/temp_dir.h"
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
  topics[0] = helpwin::topic({{false, " Context 0\n\n"}, {true, "See the device window.\n"}}, {{"device window", 8}});
  return helpwin::helpFileBytes(topics);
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
  runApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, F1InTheProgramsDialogsOpensTheContextOfTheFocusedViewOrElseTheDialogs) {
  // Keys that move the focus, then the context F1 opens at.
  struct Step {
    std::vector<ushort> keys;
    int context;
  };
  const Step steps[] = {
      {{kbF3}, 6},         // the control panel, on "Nappali tartomány adatai"
      {{kbTab}, 6},        // "Éjjeli tartomány adatai"
      {{kbTab}, 3},        // "File kezelés": the panel's own
      {{kbTab}, 3},        // "Vissza"
      {{kbEsc, kbF6}, 8},  // the device dialog, on its first button
      {{kbTab}, 8},       {{kbTab, kbTab, kbTab, kbTab, kbEnter}, 7},  // "Soros port konfiguráció"
  };
  passStartup();
  for (const Step& s : steps) {
    then([&, s](HeadlessTerminal& t) {
      for (ushort k : s.keys) t.pushKey(k);
    });
    expectF1Opens(s.context);
  }
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(t.find(cp("Konfiguráció"))) << t.dump(); });
  runApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, F1AndTheF1ItemInsideTheHelpWindowDoNothing) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    ASSERT_TRUE(helpShown(t));
    t.pushKey(kbF1);
    t.click(3, 24);   // "F1 Help" on the status line
    t.pushKey(kbF3);  // and the other status keys are ignored in it
    t.pushKey(kbF10);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(helpLine(t).substr(0, 10), " Context 0");
    EXPECT_FALSE(t.find(cp("Biztos benne ?")));
  });
  expectEscClosesHelp();  // one Esc: no second window was under it
  runApp();
  EXPECT_TRUE(finished_);
}

TEST_F(HelpAppTest, EnterFollowsTheFirstReferenceAtOnceAndEscClosesFromThere) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    // The reference is chosen from the start: yellow on blue in the black on cyan text.
    EXPECT_EQ(helpLine(t, 2).substr(0, 22), "See the device window.");
    EXPECT_EQ(t.screen().at(17 + 4, 6).attr, 0x30);
    EXPECT_EQ(t.screen().at(17 + 8, 6).attr, 0x1E);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { EXPECT_EQ(helpLine(t).substr(0, 10), " Context 8") << t.dump(); });
  expectEscClosesHelp();
  runApp();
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
    runApp();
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
  then([&](HeadlessTerminal& t) { EXPECT_EQ(helpLine(t).substr(0, 15), cp(" Mikrogép ablak")) << t.dump(); });
  expectEscClosesHelp();
  runApp();
  EXPECT_TRUE(finished_);
}

// The control panel's topic has its references below the first page: none is chosen
// until one is in sight, then the first in sight is drawn as chosen and Enter follows it.
TEST_F(HelpAppTest, TheControlPanelsTopicShowsAChosenReferenceOnceOneIsInSight) {
  const std::string built = std::string(LUMVERA_BINARY_DIR) + "/HOMHELP.HLP";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "no " << built;
  std::filesystem::copy_file(built, "HOMHELP.HLP", std::filesystem::copy_options::overwrite_existing);
  auto chosenCells = [](const HeadlessTerminal& t) {
    int n = 0;
    for (int y = 4; y < 20; ++y)
      for (int x = 17; x < 63; ++x) n += t.screen().at(x, y).attr == 0x1E;  // yellow on blue
    return n;
  };
  std::string title;
  bool seen = false;
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF3); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    title = helpLine(t);
    EXPECT_EQ(title.substr(0, 16), cp(" Zóna beállítása")) << t.dump();
  });
  std::string shown;
  for (int page = 0; page < 4; ++page) {
    then([&](HeadlessTerminal& t) {
      if (seen) return;
      seen = chosenCells(t) > 0;
      shown = t.dump();
      // Before one is in sight Enter follows nothing; then it follows the chosen one.
      t.pushKey(kbEnter);
    });
    then([&](HeadlessTerminal& t) {
      if (seen) return;
      ASSERT_TRUE(t.dump() == shown) << "Enter followed a reference not drawn as chosen\n" << t.dump();
      t.pushKey(kbPgDn);
    });
  }
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(seen) << "no chosen reference in the first pages";
    EXPECT_NE(helpLine(t), title) << "Enter followed nothing\n" << t.dump();
  });
  runApp();
}

// Which file F1 opens: an entry HOMHELP.HLP in the working directory (even a broken one,
// which then gives the error box), else the installed one beside the program's bin/.
TEST(HelpFilePath, TheWorkingDirectorysEntryFirstElseTheInstalledFileBesideTheProgram) {
  TempDir tree;  // an unpacked install tree
  std::filesystem::create_directories(tree / "bin");
  std::filesystem::create_directories(tree / "share/lumvera");
  tree.write("share/lumvera/HOMHELP.HLP", "FBHF");
  struct Case {
    const char* what;
    const char* entry;  // what the working directory has: "", "file" or "dangling link"
    std::string programDirectory;
    bool installed;  // the installed file is chosen
  };
  const Case cases[] = {
      {"none here", "", tree / "bin", true},
      {"a file here", "file", tree / "bin", false},
      {"a dangling link here", "dangling link", tree / "bin", false},
      {"none here, the program's place unknown", "", "", false},
  };
  const auto oldDir = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    std::filesystem::current_path(work.path);
    if (std::string(c.entry) == "file") work.write("HOMHELP.HLP", "FBHF");
    if (std::string(c.entry) == "dangling link") std::filesystem::create_symlink("gone.hlp", "HOMHELP.HLP");
    const std::string path = helpFilePath(c.programDirectory);
    if (c.installed)
      EXPECT_TRUE(std::filesystem::equivalent(path, tree / "share/lumvera/HOMHELP.HLP")) << path;
    else
      EXPECT_EQ(path, "HOMHELP.HLP");
    std::filesystem::current_path(oldDir);
  }
}

}  // namespace
