/*
 * Drives the file-operations dialog, opened from the control panel, and the save question of the
 * exit flow through a headless terminal. The working record is stp and the reference copy is stpm:
 * saving writes stp to a file named after the clock's date and alters neither record, while
 * loading replaces both or, when refused, neither. setWorking() and openFileOperations() only
 * queue steps that runApp() carries out later, so they have to be called in the order in which
 * things should happen. Files have relative names and land in the test's own directory.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/app_fixture.h"
#include "files/datafile.h"
#include "files/ui/file_operations.h"
#include "settings/store.h"
#include "settings/ui/control_panel.h"
#include "tv/controls.h"

using platform::HeadlessTerminal;
namespace fs = std::filesystem;

namespace {

// Day zone from 6:30 at 20.0..22.0 C, night zone from 22:00 at 16.0..18.0 C.
constexpr sets kExample = {0x06, 0x30, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C};
// Four bytes of magic and the eight of kExample make 12; the length is given because of the zero
// byte. Times are two decimal digits to a byte, 0x06 0x30 being 6:30, and temperatures are twice
// the degrees plus 40: 0x54 is 84, and (84 - 40) / 2 = 22.0.
const std::string kExampleFile("GQTW\x06\x30\x22\x00\x50\x54\x48\x4C", 12);

// The fake clock's day: 19 September 2024.
constexpr const char* kToday = "md240919.dat";

// Compares the whole record byte by byte, so a change in a single field is noticed.
bool same(const sets& a, const sets& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

class FileOperationsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    *stp = settings::defaults;
    *stpm = settings::defaults;
    // Each test thus begins with a started program, and steps queued in its body run after the
    // start-up has set the records.
    passStartup();
  }
  // Both records are global, so they are put back to the defaults for whichever test comes next.
  void TearDown() override {
    AppTest::TearDown();
    *stp = settings::defaults;
    *stpm = settings::defaults;
  }

  // A step that puts settings into the working record (the start-up sets its own).
  void setWorking(const sets& s) {
    // The settings are captured by value because the step runs later, from runApp(), when the
    // reference may no longer be valid.
    then([s](HeadlessTerminal&) { *stp = s; });
  }
  // Steps that open the file-operations dialog from the control panel: F3, then Enter
  // on "File kezelés" (two Tabs on in a new panel; an open one keeps its focus there).
  void openFileOperations() {
    // Taken now and copied into the step: by the time the step runs, panelOpen_ is already true.
    bool fresh = !panelOpen_;
    panelOpen_ = true;
    then([fresh](HeadlessTerminal& t) {
      t.pushKey(kbF3);
      if (fresh) {
        t.pushKey(kbTab);
        t.pushKey(kbTab);
      }
    });
    then([](HeadlessTerminal& t) {
      ASSERT_NE(md, nullptr) << t.dump();
      // Checks which button has the focus before Enter, so that a changed tab order fails here and
      // not as a puzzling result later on. The tildes in the title enclose the hot key.
      auto* focusedButton = dynamic_cast<TButton*>(md->current);
      ASSERT_NE(focusedButton, nullptr);
      EXPECT_EQ(focusedButton->title, cp("~F~ile kezelés"));
      t.pushKey(kbEnter);
    });
  }
  // The program is started again: the next opening builds a new panel.
  void restart() {
    // Destroying the program takes its panel along, so panelOpen_ must be cleared too, or
    // openFileOperations() would leave out the two Tabs a new panel needs.
    app_.reset();
    panelOpen_ = false;
    passStartup();
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  bool panelOpen_ = false;
};

TEST_F(FileOperationsTest, DialogLayoutWithTheFocusOnSaveAndEnterSaves) {
  setWorking(kExample);
  openFileOperations();
  then([&](HeadlessTerminal& t) {
    // TRect(37, 13, 77, 21) on the desktop: screen columns 37..76, rows 14..21.
    EXPECT_EQ(t.screen().at(37, 14).ch, 0xC9) << t.dump();  // ╔
    // The far edges of the rectangle are exclusive and the desktop starts on screen row 1: column
    // 77 - 1 = 76, row 21 - 1 + 1 = 21.
    EXPECT_EQ(t.screen().at(76, 21).ch, 0xBC);              // ╝
    EXPECT_NE(t.row(14, 37, 77).find(cp(" File műveletek ")), std::string::npos);
    int x, y;
    ASSERT_TRUE(t.find(cp("Beállítás lemezre irása"), &x, &y));
    EXPECT_EQ(y, 15);
    EXPECT_EQ(t.screen().at(x, y).attr, 0x2F);                                                      // focused
    // Converted text takes one byte per screen column, so its size is the distance to the hot key:
    // 18 columns to the i of "irása".
    EXPECT_EQ(t.screen().at(x + static_cast<int>(cp("Beállítás lemezre ").size()), y).attr, 0x2E);  // hot key i
    EXPECT_TRUE(t.find(cp("Beállítás beolvasása lemezröl"), &x, &y));
    EXPECT_EQ(y, 17);
    EXPECT_TRUE(t.find(cp("Vissza"), &x, &y));
    EXPECT_EQ(y, 19);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Adatok kimentve"))) << t.dump();
    EXPECT_TRUE(t.find(cp(" Rendben ")));
    EXPECT_FALSE(t.find(cp("File műveletek")));
    // Read while the box is still open: the file must be complete by the time success is
    // announced.
    EXPECT_EQ(read(kToday), kExampleFile);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { EXPECT_FALSE(t.find(cp("Adatok kimentve"))); });
  // False means that the program was still running when the steps ended; the exit flow test
  // expects true, because there the program quits.
  EXPECT_FALSE(runApp());
  EXPECT_EQ(fs::file_size(kToday), files::dataFileSize);
  EXPECT_TRUE(same(*stp, kExample));  // a save changes nothing
  // Saving does not make the working record the new reference copy.
  EXPECT_TRUE(same(*stpm, settings::defaults));
}

TEST_F(FileOperationsTest, HotKeysChooseSaveOrLoadAndVisszaOrEscDoNeither) {
  struct Case {
    const char* what;
    std::function<void(HeadlessTerminal&)> keys;
    bool saves, loads;
  };
  const Case cases[] = {
      {"i", [](HeadlessTerminal& t) { t.pushText("i"); }, true, false},
      {"Alt+I", [](HeadlessTerminal& t) { t.pushKey(kbAltI); }, true, false},
      {"o", [](HeadlessTerminal& t) { t.pushText("o"); }, false, true},
      {"Alt+O", [](HeadlessTerminal& t) { t.pushKey(kbAltO); }, false, true},
      {"Esc", [](HeadlessTerminal& t) { t.pushKey(kbEsc); }, false, false},
      {"Vissza",
       [](HeadlessTerminal& t) {
         t.pushKey(kbShiftTab);
         t.pushKey(kbEnter);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file from an earlier saving case would make fs::exists() true in a case that must not
    // save.
    fs::remove(kToday);
    // SetUp() has already started the program for the first case. Comparing addresses works
    // because c refers to the array element itself.
    if (&c != &cases[0]) restart();
    openFileOperations();
    then(c.keys);
    bool sawBox = false, sawFileDialog = false;
    // Notes what is on the screen and compares after runApp(), so one step serves all cases. The
    // flags are captured by reference, which holds because runApp() is called in the same pass of
    // the loop.
    then([&](HeadlessTerminal& t) {
      sawBox = t.find(cp("Adatok kimentve"));
      sawFileDialog = t.find(cp("File megnyitás"));
      EXPECT_FALSE(t.find(cp("File műveletek"))) << t.dump();
      t.pushKey(kbEsc);  // closes whichever is open
    });
    // An empty step gives the program one more turn, in which the Esc is handled.
    then([](HeadlessTerminal&) {});
    runApp();
    EXPECT_EQ(sawBox, c.saves);
    EXPECT_EQ(fs::exists(kToday), c.saves);
    EXPECT_EQ(sawFileDialog, c.loads);
  }
}

TEST_F(FileOperationsTest, LoadThroughTheFileDialogReplacesBothRecordsAndRefreshesThePanel) {
  // The loader takes the first 12 bytes and leaves the rest. The second file has to stay out of
  // the list, which shows that the *.DAT filter works.
  write("MD240101.DAT", kExampleFile + "extra bytes are ignored");
  write("notes.txt", "x");
  openFileOperations();
  then([&](HeadlessTerminal& t) { t.pushText("o"); });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("File megnyitás"))) << t.dump();
    EXPECT_TRUE(t.find(" MD240101.DAT "));
    EXPECT_FALSE(t.find("notes.txt"));
    EXPECT_TRUE(t.find(cp("Név")));
    EXPECT_TRUE(t.find(" *.DAT "));
    t.pushKey(kbTab);    // to the list: the name line takes its first file
    t.pushKey(kbEnter);  // and Open
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("File megnyitás")));
    EXPECT_FALSE(t.find(cp("Hiba !"))) << t.dump();
    // The panel beneath must show the loaded times and temperatures without being opened again.
    EXPECT_TRUE(t.find(cp("6:30  -  22:00"))) << t.dump();
    EXPECT_TRUE(t.find(cp("16.0"))) << t.dump();
  });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(same(*stp, kExample));
  EXPECT_TRUE(same(*stpm, kExample));
  // The zone dialogs start from the loaded values.
  ASSERT_NE(Time1Data, nullptr);
  // The dialog texts are padded on the left to a fixed width, hence the leading blanks.
  EXPECT_STREQ(Time1Data->Time, " 6:30");
  EXPECT_STREQ(Time2Data->Tmin, " 16.0");
  // The chosen name is kept with its full path, although the list shows the bare name.
  EXPECT_EQ(fileName, (dir_ / "MD240101.DAT").string());
}

TEST_F(FileOperationsTest, SavedFileLoadsBackUnchanged) {
  setWorking(kExample);
  openFileOperations();
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // save
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // its box
  // Without this stp would still equal kExample at the end even if the load did nothing.
  setWorking(settings::defaults);                         // forget
  // The panel is still open with the focus on the same button, so this time no Tabs are sent.
  openFileOperations();
  then([](HeadlessTerminal& t) { t.pushText("o"); });
  then([](HeadlessTerminal& t) {
    t.pushText(kToday);
    t.pushKey(kbEnter);
  });  // typed name
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(same(*stp, kExample));
  EXPECT_TRUE(same(*stpm, kExample));
}

TEST_F(FileOperationsTest, RefusedFilesShowTheirBoxAndChangeNothing) {
  struct Case {
    const char* what;
    const char* bytes;  // null: no such file
    const char* box;
    const char* reason = nullptr;  // a second line of the box
    bool fifo = false;             // x.dat is a FIFO
  };
  const Case cases[] = {
      {"missing", nullptr, "Nem letezo adatfile"},
      {"wrong magic", "gqtw\x06\x30\x22\x00\x50\x54\x48\x4C", "Nem adatfile"},
      {"magic out of order", "QGTW\x06\x30\x22\x00\x50\x54\x48\x4C", "Nem adatfile"},
      {"empty", "", "Nem adatfile"},
      {"too short for the magic", "GQ", "Nem adatfile"},
      {"a FIFO", nullptr, "Az adatfile nem olvasható", "nem közönséges fájl", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file or FIFO of the previous case, so that a case without bytes finds nothing
    // under that name.
    fs::remove("x.dat");
    if (c.bytes) write("x.dat", c.bytes);
    if (c.fifo) {
      // Opening a FIFO for reading normally waits for a writer, and there is none here, so the
      // load has to refuse it without waiting or the test would hang.
      ASSERT_EQ(mkfifo("x.dat", 0600), 0);
    }
    if (&c != &cases[0]) restart();
    setWorking(kExample);  // edited, not saved: differs from the reference copy
    openFileOperations();
    then([](HeadlessTerminal& t) { t.pushText("o"); });
    then([](HeadlessTerminal& t) {
      t.pushText("x.dat");
      t.pushKey(kbEnter);
    });
    bool sawBox = false;
    then([&](HeadlessTerminal& t) {
      // The message, the title of the error box and, where the case gives one, the reason must all
      // be on the screen at the same time.
      sawBox = t.find(cp(c.box)) && t.find(cp("Hiba !")) && (!c.reason || t.find(cp(c.reason)));
      t.pushKey(kbEnter);
    });
    runApp();
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(same(*stp, kExample));
    // With stp edited and stpm at the defaults, a load that touched either record before refusing
    // the file would be caught.
    EXPECT_TRUE(same(*stpm, settings::defaults));
  }
  // The texts keep their trailing space.
  EXPECT_EQ(files::loadFailedText({platform::ErrorCode::Missing, ENOENT}), "\x03Nem letezo adatfile ");
  // A leading \x03 makes Turbo Vision centre the line.
  EXPECT_EQ(files::loadFailedText(platform::ErrorCode::BadContents), "\x03Nem adatfile ");
}

TEST_F(FileOperationsTest, CancellingTheFileDialogChangesNothingAndShowsNothing) {
  // A loadable file with other settings is at hand, so a load in spite of Esc would show in stp.
  write(kToday, kExampleFile);
  openFileOperations();
  then([](HeadlessTerminal& t) { t.pushText("o"); });
  then([](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp("File megnyitás")));
    EXPECT_FALSE(t.find(cp("Hiba !")));
  });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(same(*stp, settings::defaults));
}

TEST_F(FileOperationsTest, ExitFlowSavesTodaysFileAndQuits) {
  setWorking(kExample);
  then([](HeadlessTerminal& t) { t.pushKey(kbF10); });
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // "Igen" to the exit question
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("A beállításokat el kell"))) << t.dump();
    t.pushText("i");  // "Igen" to the save question
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Adatok kimentve"))) << t.dump();
    t.pushKey(kbEnter);
  });
  EXPECT_TRUE(runApp());
  EXPECT_EQ(read(kToday), kExampleFile);
}

TEST_F(FileOperationsTest, AFailedSaveSaysSoKeepsWhatWasThereAndTheExitFlowStays) {
  fs::create_directory(kToday);  // the name is taken by a directory: the save must fail
  fs::path inside = fs::path(kToday) / "keep";
  // The file inside reveals a save that removes or replaces the directory to get at the name.
  write(inside.string(), "old");
  // Used twice, since the dialog and the exit flow must report the same failure in the same way:
  // two lines of message, then the reason on the next row.
  auto expectErrorBox = [](HeadlessTerminal& t) {
    int x1, y1, x2, y2;
    ASSERT_TRUE(t.find(cp(" Beállítási adatokat"), &x1, &y1)) << t.dump();
    ASSERT_TRUE(t.find(cp("nem lehet lementeni"), &x2, &y2));
    EXPECT_EQ(y2, y1 + 1);
    int x3, y3;  // and why
    ASSERT_TRUE(t.find(cp("nem közönséges fájl"), &x3, &y3)) << t.dump();
    EXPECT_EQ(y3, y2 + 1);
    EXPECT_TRUE(t.find(cp("Hiba !")));
    EXPECT_FALSE(t.find(cp("Adatok kimentve")));
    t.pushKey(kbEnter);
  };
  openFileOperations();
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });
  then(expectErrorBox);
  then([](HeadlessTerminal& t) { t.pushKey(kbF10); });
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });
  then([](HeadlessTerminal& t) { t.pushKey(kbAltI); });
  then(expectErrorBox);
  then([&](HeadlessTerminal& t) {
    // Still running: the main screen without any box.
    EXPECT_FALSE(t.find(cp("Biztos benne ?")));
    EXPECT_EQ(t.row(0).substr(0, 8), cp("  Adatok"));
  });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(fs::is_directory(kToday));
  EXPECT_EQ(read(inside.string()), "old");
  // Counts the top level only, where the directory made above is the single entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no leftovers
}

TEST_F(FileOperationsTest, TheFileIsNamedAfterThePcDate) {
  // The start-up in SetUp() ran under the earlier date, so the name must be made when saving.
  // Year, month and day take two digits each: 2000-01-01 gives 000101.
  clock_.set(2000, 1, 1, 12, 0, 0);
  openFileOperations();
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });
  then([](HeadlessTerminal& t) { t.pushKey(kbEnter); });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(fs::exists("md000101.dat"));
}
