/*
 * Scripts the start-up screen, the exit questions, right clicks and F1 without a help file against
 * the whole program on a headless terminal. Each test first queues its steps; they run inside
 * runApp, one whenever the program next waits for input, so keys pushed in one step show their
 * effect in the following one. runApp returns false when the script ran out with the program still
 * running and true when the program quit, which is how the tests tell a declined exit from an
 * accepted one.
 */
#include "app_fixture.h"

using platform::HeadlessTerminal;

TEST_F(AppTest, StartScreenShowsMenuStatusLineDesktopAndAboutBox) {
  then([&](HeadlessTerminal& t) {
    // cp gives one byte per letter, so é counts once and 28 bytes are 28 columns: 2+6+2+8+2+7+1.
    EXPECT_EQ(t.row(0).substr(0, 28), cp("  Adatok  Mikrogep  Kilépés "));
    EXPECT_EQ(t.row(24).substr(0, 61), cp("   F1 Help │   F3 Adatok │   F6 Mikrogép │   F10 Kilépés │   "));
    EXPECT_TRUE(t.find(cp("Lumvera"))) << t.dump();
    EXPECT_TRUE(t.find(cp("Tovább"))) << t.dump();
    // Desktop: the dark shade block, blue on light grey.
    EXPECT_EQ(t.screen().at(0, 1).ch, 0xB2);
    EXPECT_EQ(t.screen().at(0, 1).attr, 0x71);
    // Status line hot parts highlighted.
    EXPECT_EQ(t.screen().at(3, 24).attr, 0x74);
    EXPECT_EQ(t.screen().at(0, 24).attr, 0x70);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { EXPECT_FALSE(t.find(cp("Tovább"))) << t.dump(); });
  EXPECT_FALSE(runApp());
}

TEST_F(AppTest, ExitFlowAsksAndQuitsWithoutSavingOnEnterEnter) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF10); });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Biztos benne ?"))) << t.dump();
    t.pushKey(kbEnter);  // "Igen" has the focus
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("A beállításokat el kell"))) << t.dump();
    t.pushKey(kbEnter);  // "Nem" has the focus
  });
  EXPECT_TRUE(runApp());
  // dir_ is the working directory, fresh for each test, so a file saved under a relative name
  // would show up here.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(AppTest, ExitQuestionDeclinedByEscOrNem) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF10); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("Biztos benne ?")));
    t.pushKey(kbF10);
  });
  then([&](HeadlessTerminal& t) { t.pushText("n"); });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("Biztos benne ?")));
    EXPECT_EQ(t.row(0).substr(0, 8), cp("  Adatok"));
  });
  EXPECT_FALSE(runApp());
}

TEST_F(AppTest, KilepesMenuItemStartsTheExitFlow) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbAltK); });
  then([&](HeadlessTerminal& t) {
    // The title on the menu bar is spelled with é, so the unaccented word is found only once the
    // menu is open.
    EXPECT_TRUE(t.find(cp("Kilepes"))) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Biztos benne ?"))) << t.dump();
    t.pushKey(kbEsc);
  });
  EXPECT_FALSE(runApp());
}

TEST_F(AppTest, RightClickDoesNothingAnywhere) {
  passStartup();
  then([&](HeadlessTerminal& t) {
    // Right click on the "F10 Kilépés" status item and on the "Kilépés" menu title.
    t.pushMouse(platform::InputEvent::Kind::MouseDown, 50, 24, mbRightButton);
    t.pushMouse(platform::InputEvent::Kind::MouseUp, 50, 24, 0);
    t.pushMouse(platform::InputEvent::Kind::MouseDown, 20, 0, mbRightButton);
    t.pushMouse(platform::InputEvent::Kind::MouseUp, 20, 0, 0);
    // A left press while the right button is held is dropped too.
    t.pushMouse(platform::InputEvent::Kind::MouseDown, 50, 24, mbLeftButton | mbRightButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("Biztos benne ?"))) << t.dump();
    EXPECT_FALSE(t.find(cp("Kilepes"))) << t.dump();
    // The same cell that ignored the right button now opens the question, so the silence before
    // was not a missed target.
    t.click(50, 24);  // a left click works
  });
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(t.find(cp("Biztos benne ?"))) << t.dump(); });
  EXPECT_FALSE(runApp());
}

TEST_F(AppTest, F1WithoutHelpFileShowsTheErrorBoxOnly) {
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF1); });
  then([&](HeadlessTerminal& t) {
    int x = 0, y = 0;
    ASSERT_TRUE(t.find(cp("A helpfile-t nem lehet"), &x, &y)) << t.dump();
    EXPECT_TRUE(t.find(cp("Hiba !")) || t.find(cp("Error"))) << t.dump();
    t.pushKey(kbF1);  // ignored while the box is up
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("A helpfile-t nem lehet"))) << t.dump();
    t.pushKey(kbEnter);
  });
  // One Enter clears the message, so the second F1 left no other such box behind it.
  then([&](HeadlessTerminal& t) { EXPECT_FALSE(t.find(cp("A helpfile-t nem lehet"))); });
  EXPECT_FALSE(runApp());
}
