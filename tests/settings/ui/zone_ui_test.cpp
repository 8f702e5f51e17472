#include <cstring>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "settings/store.h"
#include "settings/ui/control_panel.h"
#include "tv/inputline.h"

using platform::HeadlessTerminal;

namespace {

// The control panel: desktop (45, 5) is screen (45, 6); its buttons' title rows.
constexpr int kPanelX = 45, kPanelY = 6;
constexpr int kDayButtonRow = kPanelY + 3, kVisszaRow = kPanelY + 9;
// The zone dialog, 30x10 centred in the 80x23 desktop: screen (25, 7).
constexpr int kDlgX = 25, kDlgY = 7;
// The settings panel's fields on the screen (panel at (7, 5)).
constexpr int kInfoX = 7, kInfoY = 5;

struct Texts {
  const char* time;
  const char* on;
  const char* off;
};
constexpr Texts kDayDefaults{" 8:00", " 20.0", " 22.0"};
constexpr Texts kNightDefaults{"22:00", " 18.0", " 20.0"};

class ZoneUiTest : public AppTest {
 protected:
  // The three input lines' texts (6 columns after each line's first column).
  static void expectShows(const HeadlessTerminal& t, const Texts& want) {
    auto pad = [](std::string v) { return v.append(6 - v.size(), ' '); };
    EXPECT_EQ(t.row(kDlgY + 1, kDlgX + 19, kDlgX + 25), pad(want.time)) << t.dump();
    EXPECT_EQ(t.row(kDlgY + 3, kDlgX + 20, kDlgX + 26), pad(want.on));
    EXPECT_EQ(t.row(kDlgY + 5, kDlgX + 20, kDlgX + 26), pad(want.off));
  }
  // Types over all three fields (each is selected as its label's hot key focuses it)
  // and presses Enter. An empty text clears the field.
  static void typeZone(HeadlessTerminal& t, const Texts& in) {
    for (auto [key, text] : {std::pair{kbAltI, in.time}, {kbAltB, in.on}, {kbAltK, in.off}}) {
      t.pushKey(key);
      if (*text)
        t.pushText(text);
      else
        t.pushKey(kbDel);
    }
    t.pushKey(kbEnter);
  }
  // Opens the panel and the dialog of a zone through the panel's button.
  void openZone(bool day) {
    then([](HeadlessTerminal& t) { t.pushKey(kbF3); });
    then([day](HeadlessTerminal& t) { t.pushKey(day ? kbAltN : kbAltJ); });
  }
  bool highlighted(int x, int y) const { return cell(kInfoX + x, kInfoY + y).attr == 0x50; }
};

sets defaults() { return settings::defaults; }
bool same(const sets& a, const sets& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST_F(ZoneUiTest, PanelOpensOnF3WithItsButtonsAndClosesOnVisszaAndEsc) {
  passStartup();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(md, nullptr);
    t.pushKey(kbF3);
  });
  TDialog* first = nullptr;
  then([&](HeadlessTerminal& t) {
    ASSERT_NE(md, nullptr);
    first = md;
    EXPECT_EQ(md->owner, TProgram::deskTop);
    EXPECT_EQ(t.row(kPanelY + 1, kPanelX + 2, kPanelX + 33),
              std::string(9, ' ') + cp("Vezérlő panel") + std::string(9, ' '));
    EXPECT_NE(t.row(kDayButtonRow).find(cp("Nappali tartomány adatai")), std::string::npos);
    EXPECT_NE(t.row(kDayButtonRow + 2).find(cp("Éjjeli tartomány adatai")), std::string::npos);
    EXPECT_NE(t.row(kDayButtonRow + 4).find(cp("File kezelés")), std::string::npos);
    EXPECT_NE(t.row(kVisszaRow).find("Vissza"), std::string::npos);
    EXPECT_EQ(t.screen().at(kPanelX, kPanelY).ch, 0xC9);  // framed, no title
    EXPECT_EQ(md->flags, 0);
    // F3 again: still the one panel, brought to the front.
    t.pushKey(kbF3);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(md, first);
    int panels = 0;
    for (TView* v : TProgram::deskTop->subviews()) panels += dynamic_cast<TDialog*>(v) != nullptr;
    EXPECT_EQ(panels, 1);
    t.click(kPanelX + 10, kVisszaRow);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(md, nullptr);
    EXPECT_FALSE(t.find(cp("Vezérlő panel"))) << t.dump();
    // A cancel with no panel open does nothing.
    TEvent e;
    e.what = evCommand;
    e.message.command = cmCancel;
    TProgram::application->putEvent(e);
    t.pushKey(kbEsc);
    t.pushKey(kbF3);  // a fresh panel
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->focused());
    t.pushKey(kbEsc);  // Esc in the panel closes it like "Vissza"
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(md, nullptr);
    EXPECT_FALSE(t.find(cp("Vezérlő panel")));
    EXPECT_TRUE(t.find(cp("Beállítások")));  // the settings panel stays
  });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(term_.scriptDone());
}

TEST_F(ZoneUiTest, HelpContextsOfThePanelButtons) {
  passStartup();
  then([](HeadlessTerminal& t) { t.pushKey(kbF3); });
  std::vector<ushort> contexts;
  for (int i = 0; i < 4; ++i)
    then([&](HeadlessTerminal& t) {
      contexts.push_back(TProgram::application->getHelpCtx());
      t.pushKey(kbTab);
    });
  EXPECT_FALSE(runApp());
  // Day zone, night zone, "File kezelés", "Vissza".
  EXPECT_EQ(contexts, (std::vector<ushort>{hcBeallit, hcBeallit, hcAbout, hcAbout}));
  // The panel left open goes with the program, and md with it.
  ASSERT_NE(md, nullptr);
  app_.reset();
  EXPECT_EQ(md, nullptr);
}

TEST_F(ZoneUiTest, ZoneDialogOpensOnTheSwitchOnLineWithTheZoneTexts) {
  passStartup();
  for (bool day : {true, false}) {
    openZone(day);
    then([&, day](HeadlessTerminal& t) {
      EXPECT_NE(t.row(kDlgY).find(cp(day ? " 1. időzóna " : " 2. időzóna ")), std::string::npos) << t.dump();
      EXPECT_EQ(t.row(kDlgY + 1, kDlgX + 1, kDlgX + 18), cp(" Időzóna kezdete:"));
      EXPECT_EQ(t.row(kDlgY + 3, kDlgX + 1, kDlgX + 17), cp(" Bekapcs. hőfok:"));
      EXPECT_EQ(t.row(kDlgY + 5, kDlgX + 1, kDlgX + 17), cp(" Kikapcs. hőfok:"));
      expectShows(t, day ? kDayDefaults : kNightDefaults);
      // The switch-on line has the focus: its label is lit, its text selected, the block
      // cursor after the text.
      EXPECT_EQ(cell(kDlgX + 3, kDlgY + 3).attr, 0x7F);
      EXPECT_EQ(cell(kDlgX + 3, kDlgY + 1).attr, 0x70);
      EXPECT_EQ(cell(kDlgX + 20, kDlgY + 3).attr, 0x2F);
      EXPECT_TRUE(t.screen().cursorVisible);
      EXPECT_TRUE(t.screen().cursorBlock);
      EXPECT_EQ(t.screen().cursorY, kDlgY + 3);
      EXPECT_EQ(t.screen().cursorX, kDlgX + 25);
      auto* dialog = dynamic_cast<TGroup*>(TView::modalTop);
      ASSERT_NE(dialog, nullptr);
      auto* line = dynamic_cast<TInputLine*>(dialog->current);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->maxLen, 7);
      t.pushKey(kbEsc);
    });
    then([](HeadlessTerminal& t) { t.pushKey(kbEsc); });  // closes the panel
  }
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(term_.scriptDone());
}

TEST_F(ZoneUiTest, ValidEditsGoIntoTheWorkingSettingsOnlyAndShowHighlighted) {
  passStartup();
  openZone(true);
  then([](HeadlessTerminal& t) { typeZone(t, {"6", "21", "23.5"}); });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("1. időzóna"))) << t.dump();
    EXPECT_EQ(stp->day_hour, 0x06);
    EXPECT_EQ(stp->day_min, 0x00);
    EXPECT_EQ(stp->be_1, 82);
    EXPECT_EQ(stp->ki_1, 87);
    EXPECT_TRUE(same(*stpm, defaults()));
    // The panel shows the new values, marked as changed; the night zone is not.
    EXPECT_EQ(t.row(kInfoY + 2, kInfoX + 6, kInfoX + 11), cp(" 6:00"));
    EXPECT_TRUE(highlighted(6, 2));
    EXPECT_TRUE(highlighted(9, 4));
    EXPECT_EQ(t.row(kInfoY + 6, kInfoX + 9, kInfoX + 13), cp("23.5"));
    EXPECT_TRUE(highlighted(9, 6));
    EXPECT_FALSE(highlighted(9, 11));
    EXPECT_EQ(std::string(Time1Data->Time), " 6:00");  // normalised text form
    t.pushKey(kbAltN);                                 // the panel is still open
  });
  then([&](HeadlessTerminal& t) {
    expectShows(t, {" 6:00", " 21.0", " 23.5"});
    t.pushKey(kbEsc);
  });
  // The night zone, reached with Tab and Enter.
  then([](HeadlessTerminal& t) {
    t.pushKey(kbTab);
    t.pushKey(kbEnter);
  });
  then([](HeadlessTerminal& t) { typeZone(t, {"21:15", "17.5", "19"}); });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(term_.scriptDone());
  EXPECT_EQ(stp->night_hour, 0x21);
  EXPECT_EQ(stp->night_min, 0x15);
  EXPECT_EQ(stp->be_2, 75);
  EXPECT_EQ(stp->ki_2, 78);
  EXPECT_EQ(stp->day_hour, 0x06);
  EXPECT_TRUE(same(*stpm, defaults()));
}

TEST_F(ZoneUiTest, RejectedAttemptsExplainOneProblemAndComeBackWithTheOldTexts) {
  struct Case {
    bool day;
    Texts typed;
    const char* message;  // the start of the error box text, or null for none
  };
  const Case cases[] = {
      {true, {"24:00", "20", "22"}, "Hibás az óra beállítás"},
      {true, {"7:60", "20", "22"}, "Hibás az perc beállítás"},
      {true, {"21:30", "20", "22"}, "A nappali időzóna kezdete"},
      {false, {"9:00", "18", "20"}, "Az ejjeli időzóna kezdete"},
      {true, {"25:00", "21.3", "22"}, "A homerseklethatar csak"},
      {true, {"6:00", "99.6", "22"}, "Nem megfelelő alsó határ."},
      {true, {"6:00", "20", "-0.5"}, "Túl magas hőmérséklet."},
      {false, {"22:00", "23", "21"}, "Az alsó határ feljebb"},
      {true, {"6:00", "21.5", "22"}, "Túl közel van egymáshoz"},
      {true, {"25:61", "20", "22"}, nullptr},    // hour and minute
      {false, {"25:00", "120", "22"}, nullptr},  // hour and switch-on temperature
  };
  passStartup();
  then([](HeadlessTerminal& t) { t.pushKey(kbF3); });
  for (const Case& c : cases) {
    then([&c](HeadlessTerminal& t) { t.pushKey(c.day ? kbAltN : kbAltJ); });
    then([&c](HeadlessTerminal& t) { typeZone(t, c.typed); });
    if (c.message) {
      then([&c](HeadlessTerminal& t) {
        int x, y;
        ASSERT_TRUE(t.find(cp(c.message), &x, &y)) << c.message << "\n" << t.dump();
        EXPECT_NE(t.row(y - 2).find(cp(" Hiba ! ")), std::string::npos) << t.dump();
        t.pushKey(kbEnter);
      });
    }
    then([&c](HeadlessTerminal& t) {
      EXPECT_FALSE(t.find(cp("Hiba !"))) << (c.message ? c.message : "no box") << "\n" << t.dump();
      expectShows(t, c.day ? kDayDefaults : kNightDefaults);
      t.pushKey(kbEsc);
    });
  }
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(term_.scriptDone());
  EXPECT_TRUE(same(*stp, defaults()));
}

TEST_F(ZoneUiTest, CancellingAfterRejectedAttemptsChangesNothing) {
  passStartup();
  openZone(true);
  then([](HeadlessTerminal& t) { typeZone(t, {"24:00", "20", "22"}); });
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });                  // the error box
  then([](HeadlessTerminal& t) { typeZone(t, {"25:61", "20", "22"}); });  // no box
  then([](HeadlessTerminal& t) {
    t.pushKey(kbAltI);
    t.pushText("6:00");
    t.click(kDlgX + 20, kDlgY + 7);  // "Vissza"
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("1. időzóna")));
    EXPECT_TRUE(same(*stp, defaults()));
    EXPECT_EQ(std::string(Time1Data->Time), " 8:00");
    EXPECT_FALSE(highlighted(6, 2));
    t.pushKey(kbAltN);
  });
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbAltI);
    t.pushText("6:00");
    t.pushKey(kbEsc);
  });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(term_.scriptDone());
  EXPECT_TRUE(same(*stp, defaults()));
}
