/*
 * Drives the serial port configuration dialog through a headless terminal and checks that the
 * chosen speed, port and format indexes agree in ConfigData, in the driver and in hom.cfg. A test
 * queues steps with then() and runApp() carries them out in order. The step that calls
 * runConfigDialog() stays inside it until the dialog closes, so the steps queued after it press
 * the keys and inspect the screen meanwhile. hom.cfg is a relative name, so file and program meet
 * in the current directory, and it must be in place before the start-up that reads it.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/app_fixture.h"
#include "device/driver.h"
#include "files/config.h"
#include "files/ui/configdialog.h"
#include "ui/commands.h"

using platform::HeadlessTerminal;

namespace {

struct Indexes {
  int speed, port, format;
  bool operator==(const Indexes&) const = default;
  friend void PrintTo(const Indexes& i, std::ostream* os) {
    *os << "{" << i.speed << ", " << i.port << ", " << i.format << "}";
  }
};

// The order speed, port, format is also that of the three bytes in hom.cfg, so the bytes 02 02 04
// compare as {2, 2, 4}.
Indexes configNow() { return {ConfigData->SpeedData, ConfigData->ComData, ConfigData->Format}; }

// What the driver has been told: the speed and format indexes and the selected port.
Indexes driverNow(const device::Driver& d) {
  // Stays -1 if the driver's base address is none of the four in ports[], which then matches no
  // expected value.
  int portIndex = -1;
  for (int i = 0; i < 4; ++i)
    if (ports[i] == d.RS_base) portIndex = i;
  return {d.RS_sebes, portIndex, d.RS_format};
}

}  // namespace

class ConfigTest : public AppTest {
 protected:
  // ConfigData is global and outlives the program object, so a choice made in one test would
  // otherwise reach the next.
  void TearDown() override {
    AppTest::TearDown();
    *ConfigData = files::defaultConfig;
  }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the program starts and reads it.
  static void writeCfg(const std::string& bytes) { std::ofstream("hom.cfg", std::ios::binary) << bytes; }
  static std::string readCfg() {
    std::ifstream in("hom.cfg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Starts the program afresh (the start-up reads hom.cfg) and leaves it at once.
  void restart() {
    // The old program object goes first, so that passStartup() runs a new start-up. With no steps
    // queued, runApp() has nothing to do and returns.
    app_.reset();
    passStartup();
    runApp();
  }
};

TEST_F(ConfigTest, StartUpPutsTheConfigurationFileIntoForce) {
  struct Case {
    const char* what;
    const char* file;  // null: no hom.cfg
    std::string bytes;
    Indexes expected;
  };
  // The byte strings give their length because they may hold zero bytes: without it
  // "\x04\x00\x00\x07" would end after the first byte.
  const Case cases[] = {
      {"no file: 1200 baud, COM 2, 8E2", nullptr, "", {1, 1, 3}},
      {"2400 baud, COM 3, 8O1", "hom.cfg", std::string("\x02\x02\x04", 3), {2, 2, 4}},
      {"bytes after the third are ignored", "hom.cfg", std::string("\x04\x00\x00\x07", 4), {4, 0, 0}},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left; removing a file that is not there is no error.
    std::filesystem::remove("hom.cfg");
    if (c.file) writeCfg(c.bytes);
    // 9 is no expected index, so a start-up that failed to set the driver's speed or format would
    // show up in the comparison below.
    driver().RS_sebes = driver().RS_format = 9;
    restart();
    EXPECT_EQ(configNow(), c.expected) << c.what;
    EXPECT_EQ(driverNow(driver()), c.expected) << c.what;
    // The start-up only reads: it must neither create a missing file nor remove an existing one.
    EXPECT_EQ(std::filesystem::exists("hom.cfg"), c.file != nullptr) << c.what;
  }
}

// The dialog, 59 x 12 centred in the 80 x 23 desktop, covers screen columns 10..68 and
// rows 6..17. Its lists start on row 8: speed from column 12, ports from 24, formats
// from 37; OK is at (16, 15), "Vissza" at (54, 15).
TEST_F(ConfigTest, DialogOpensCentredWithTheFocusOnThePortList) {
  passStartup();
  ushort result = 0;
  then([&](HeadlessTerminal&) { result = runConfigDialog(driver()); });
  then([&](HeadlessTerminal& t) {
    // 0xC9 and 0xBC are the upper left and lower right corners of a double frame, so these two
    // cells fix both position and size.
    EXPECT_EQ(cell(10, 6).ch, 0xC9) << t.dump();
    EXPECT_EQ(cell(68, 17).ch, 0xBC);
    int x = 0, y = 0;
    EXPECT_TRUE(t.find(cp(" Konfiguráció "), &x, &y));
    EXPECT_EQ(y, 6);
    for (const char* label : {"Sebesség", "Portok", "Formátum"}) {
      EXPECT_TRUE(t.find(cp(label), &x, &y)) << label;
      EXPECT_EQ(y, 7) << label;
    }
    // Defaults: 1200 baud, COM 2, 8 data bits, 2 stop bits, even parity.
    EXPECT_EQ(row(8).substr(12, 10), " ( )  600 ");
    // An item's row is 8 plus its index, and \x07 is the mark of the chosen one: speed index 1 is
    // on row 9, 9600 with index 4 on row 12.
    EXPECT_EQ(row(9).substr(12, 10), " (\x07) 1200 ");
    EXPECT_EQ(row(12).substr(12, 10), " ( ) 9600 ");
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(row(8 + i).substr(24, 11), std::string(i == 1 ? " (\x07) " : " ( ) ") + "COM " + char('1' + i) + " ");
    // Format index 3 is on row 8 + 3 = 11. The trailing blanks belong to the label, which is
    // padded to the width of the longest one.
    EXPECT_EQ(row(11).substr(37, 30), " (\x07) " + cp(" 8bit / 2stop / páros    "));
    EXPECT_EQ(row(13).substr(37, 30), " ( ) " + cp(" 8bit / 2stop / páratlan "));
    EXPECT_TRUE(t.find(cp("OK")));
    EXPECT_TRUE(t.find(cp("Vissza")));
    // The port list has the focus: its chosen row is highlighted, the cursor on it.
    EXPECT_EQ(cell(24, 9).attr, 0x3F);
    // The other two lists show their chosen rows in the normal colour, so only the list with the
    // focus stands out.
    EXPECT_EQ(cell(12, 9).attr, 0x30);
    EXPECT_EQ(cell(37, 11).attr, 0x30);
    EXPECT_TRUE(t.screen().cursorVisible);
    // The cursor sits on the mark between the brackets: list column 24, then a blank and the
    // bracket, gives 26.
    EXPECT_EQ(t.screen().cursorX, 26);
    EXPECT_EQ(t.screen().cursorY, 9);
    EXPECT_EQ(TProgram::application->getHelpCtx(), hcKonfig);
    // Ends the dialog so that runConfigDialog() returns; result began as 0, so cmCancel can only
    // come from there.
    t.pushKey(kbEsc);
  });
  runApp();
  EXPECT_EQ(result, cmCancel);
}

TEST_F(ConfigTest, ConfirmedChoiceGoesToTheDriverAndHomCfgAndBackAtTheNextStart) {
  struct Case {
    const char* what;
    std::function<void(HeadlessTerminal&)> choose;  // 2400 baud, COM 3, 8O1, then OK
  };
  // Both ways start from the defaults {1, 1, 3} and must end at {2, 2, 4}: one step down in each
  // list.
  const Case cases[] = {
      {"keys",
       [](HeadlessTerminal& t) {
         t.pushKey(kbDown);      // COM 3
         t.pushKey(kbShiftTab);  // speed list
         t.pushKey(kbDown);      // 2400
         t.pushKey(kbTab);
         t.pushKey(kbTab);   // format list
         t.pushKey(kbDown);  // 8bit / 1stop / páratlan
         t.pushKey(kbEnter);
       }},
      {"mouse",
       [](HeadlessTerminal& t) {
         // Columns 14 and 26 are the marks of the speed and port lists, and row 10 is 8 + 2, so
         // both clicks choose index 2; row 12 chooses format index 4.
         t.click(14, 10);
         t.click(26, 10);
         t.click(40, 12);
         t.click(20, 15);
       }},
  };
  for (const Case& c : cases) {
    // Without this the second case would start from the first one's saved choice, and the relative
    // key presses would end elsewhere.
    std::filesystem::remove("hom.cfg");
    app_.reset();
    passStartup();
    ushort result = 0;
    then([&](HeadlessTerminal&) { result = runConfigDialog(driver()); });
    then(c.choose);
    runApp();
    EXPECT_EQ(result, cmOK) << c.what;
    EXPECT_EQ(readCfg(), std::string("\x02\x02\x04", 3)) << c.what;
    EXPECT_EQ(configNow(), (Indexes{2, 2, 4})) << c.what;
    EXPECT_EQ(driverNow(driver()), (Indexes{2, 2, 4})) << c.what;

    *ConfigData = files::defaultConfig;
    // Together with the reset of ConfigData this wipes the speed and format held in memory, so
    // after the restart they can only have come from hom.cfg.
    driver().RS_sebes = driver().RS_format = 0;
    restart();
    EXPECT_EQ(configNow(), (Indexes{2, 2, 4})) << c.what;
    EXPECT_EQ(driverNow(driver()), (Indexes{2, 2, 4})) << c.what;
  }
}

TEST_F(ConfigTest, VisszaAndEscChangeNothing) {
  // Differs from the defaults in all three indexes, so falling back to the defaults would not pass
  // for leaving things alone.
  const std::string old("\x04\x00\x00", 3);
  const std::pair<const char*, std::function<void(HeadlessTerminal&)>> cases[] = {
      {"Esc", [](HeadlessTerminal& t) { t.pushKey(kbEsc); }},
      {"Alt+V", [](HeadlessTerminal& t) { t.pushKey(kbAltV); }},
      {"click on Vissza", [](HeadlessTerminal& t) { t.click(58, 15); }},
      {"Enter on Vissza",
       [](HeadlessTerminal& t) {
         t.pushKey(kbShiftTab);  // from the speed list back round to Vissza
         t.pushKey(kbEnter);
       }},
  };
  for (const auto& [what, leaveBy] : cases) {
    const auto& leave = leaveBy;  // a lambda cannot capture a structured binding in clang 14
    writeCfg(old);
    app_.reset();
    passStartup();
    ushort result = 0;
    then([&](HeadlessTerminal&) { result = runConfigDialog(driver()); });
    then([&](HeadlessTerminal& t) {
      // Edits are made before leaving, the port going from index 0 to 1, so that there is
      // something to discard.
      t.pushKey(kbDown);      // COM 2
      t.pushKey(kbShiftTab);  // speed list
      t.pushKey(kbDown);      // 600
      leave(t);
    });
    runApp();
    EXPECT_EQ(result, cmCancel) << what;
    EXPECT_EQ(readCfg(), old) << what;
    EXPECT_EQ(configNow(), (Indexes{4, 0, 0})) << what;
    EXPECT_EQ(driverNow(driver()), (Indexes{4, 0, 0})) << what;
  }
}

TEST_F(ConfigTest, ConfirmingWithoutChangeWritesTheCurrentIndexes) {
  struct Case {
    const char* what;
    const char* file;  // null: no hom.cfg
    std::string bytes;
    std::string written;
  };
  // Confirming writes the indexes in force, not the bytes that were read: 04 00 00 07 comes back
  // as 04 00 00, and 09 01 03 as the defaults 01 01 03, since 9 is no speed index.
  const Case cases[] = {
      {"no file: the defaults", nullptr, "", std::string("\x01\x01\x03", 3)},
      {"a longer file shrinks to three bytes", "hom.cfg", std::string("\x04\x00\x00\x07", 4),
       std::string("\x04\x00\x00", 3)},
      {"an index outside its list gives the defaults", "hom.cfg", std::string("\x09\x01\x03", 3),
       std::string("\x01\x01\x03", 3)},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("hom.cfg");
    if (c.file) writeCfg(c.bytes);
    app_.reset();
    passStartup();
    then([&](HeadlessTerminal&) { runConfigDialog(driver()); });
    then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // on the port list: OK
    runApp();
    EXPECT_EQ(readCfg(), c.written) << c.what;
  }
}

TEST_F(ConfigTest, UnwritableHomCfgShowsTheErrorBoxAndKeepsTheOldFile) {
  // A directory under that name makes the write fail whatever the user's permissions. The start-up
  // still goes through and gives the defaults, so Down moves from COM 2 to COM 3.
  std::filesystem::create_directory("hom.cfg");
  passStartup();
  ushort result = 0;
  bool boxShown = false;
  then([&](HeadlessTerminal&) { result = runConfigDialog(driver()); });
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbDown);  // COM 3
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    // Recorded here and checked after runApp(), so the test also fails if this step never runs.
    boxShown = t.find(cp("Hiba !"));
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EXPECT_TRUE(t.find(cp(" Konfigurációs file-t"), &x1, &y1)) << t.dump();
    EXPECT_TRUE(t.find(cp("nem lehet lementeni"), &x2, &y2));
    EXPECT_EQ(y2, y1 + 1);
    EXPECT_FALSE(t.find(cp("Konfiguráció ")));  // the dialog has gone
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { EXPECT_FALSE(t.find(cp("Hiba !"))); });
  runApp();
  EXPECT_TRUE(boxShown);
  // The result tells that the user confirmed, not that the file was written.
  EXPECT_EQ(result, cmOK);
  EXPECT_TRUE(std::filesystem::is_directory("hom.cfg"));
  EXPECT_TRUE(std::filesystem::is_empty("hom.cfg"));
  // Nothing left behind beside it; the confirmed settings are in force for this run.
  int entries = 0;
  // The directory hom.cfg is the one entry allowed; a temporary file left by the failed save would
  // make it two.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(configNow(), (Indexes{1, 2, 3}));
  EXPECT_EQ(driverNow(driver()), (Indexes{1, 2, 3}));
}

TEST_F(ConfigTest, DeviceDialogButtonOpensTheDialogOnTopAndSavesTheChoice) {
  passStartup();
  then([](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([](HeadlessTerminal& t) {
    int x = 0, y = 0;
    // A failing ASSERT inside a step returns from that lambda only; the remaining steps and the
    // test go on.
    ASSERT_TRUE(t.find(cp("Soros port konfiguráció"), &x, &y)) << t.dump();
    t.click(x, y);
  });
  // The frame line left of a title: double on the active window, single on the others.
  auto lineLeftOf = [](const HeadlessTerminal& t, std::string_view title) {
    int x = 0, y = 0;
    // The test x > 0 keeps the read off column -1. A title that is not found gives 0, which equals
    // neither frame character.
    return t.find(cp(title), &x, &y) && x > 0 ? t.screen().at(x - 1, y).ch : 0;
  };
  then([&](HeadlessTerminal& t) {
    int x = 0, y = 0;
    ASSERT_TRUE(t.find(cp(" Konfiguráció "), &x, &y)) << t.dump();
    // 0xCD is the double horizontal line and 0xC4 the single one.
    EXPECT_EQ(lineLeftOf(t, " Konfiguráció "), 0xCD);
    // The device dialog stays beneath, inactive, its title above the dialog.
    ASSERT_TRUE(t.find(cp(" Mikrogép "), &x, &y));
    EXPECT_LT(y, 6);
    EXPECT_EQ(lineLeftOf(t, " Mikrogép "), 0xC4) << t.dump();
    t.pushKey(kbDown);  // COM 3
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find(cp(" Konfiguráció ")));
    EXPECT_TRUE(t.find(cp("Soros port konfiguráció"))) << t.dump();
    EXPECT_EQ(lineLeftOf(t, " Mikrogép "), 0xCD);
    t.pushKey(kbF1);  // no help file here: the error box over the device dialog
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("A helpfile-t nem lehet megnyitni"))) << t.dump();
    EXPECT_EQ(lineLeftOf(t, " Mikrogép "), 0xC4);
    t.pushKey(kbEnter);
  });
  // Closing the error box must make the device dialog the active window again, just as closing the
  // configuration dialog did.
  then([&](HeadlessTerminal& t) { EXPECT_EQ(lineLeftOf(t, " Mikrogép "), 0xCD); });
  runApp();
  EXPECT_EQ(readCfg(), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(driverNow(driver()), (Indexes{1, 2, 3}));
}
