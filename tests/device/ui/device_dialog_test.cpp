// The device dialog and the start-up read, through the whole application on the
// headless terminal, against the device simulator on a pty in the test's directory.
#include <cstring>
#include <memory>

#include "app/app_fixture.h"
#include "device/driver.h"
#include "device/fake_serial.h"
#include "platform/serial_posix.h"
#include "settings/store.h"
#include "tools/sim_process.h"
#include "views/infoview.h"

using platform::HeadlessTerminal;

namespace {

// The first four bytes are hours and minutes in BCD, so 0x08 0x00 0x22 0x00 is shown in the panel
// as 8:00 - 22:00.
const sets kDefaults = {0x08, 0x00, 0x22, 0x00, 0x50, 0x54, 0x4C, 0x50};
// Differs from kDefaults in six of the eight bytes, so one comparison of stp tells whether a read
// from the device took place.
const sets kSimulator = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};

// Tests queue their steps with then() and nothing of them runs before runApp(). A key pushed in
// one step has its effect checked in the next, so the steps must stay in screen order. What a
// lambda captures by reference has to live until runApp() returns.
class DeviceDialogTest : public AppTest {
 protected:
  // The application side goes first, while the simulator and its pty still exist. The failure test
  // also calls this by hand before any simulator was started, where resetting the empty pointer
  // does nothing.
  void TearDown() override {
    AppTest::TearDown();
    sim_.reset();
  }
  // The simulator on com2 in the working directory, clock frozen at 14:05; the driver
  // looks for ports there only (never a real serial port).
  void startSimulator(std::vector<std::string> args = {}) {
    // The fixed options go in front and the caller's follow. The frozen clock and the fixed seed
    // keep the answers the same from run to run.
    args.insert(args.begin(), {"--port", "2", "--frozen-clock", "--clock", "14:05", "--seed", "3", "--state",
                               (dir_ / "sim.state").string()});
    sim_ = std::make_unique<simtest::Simulator>(dir_.string(), args);
    // The port has to exist before the application's start-up read looks for it.
    sim_->waitReady();
    // The driver gets the real clock because the simulator is another process answering in real
    // time. The fixture's clock_ stays the source of the date and time that an upload sends.
    attach(opener_, term_, systemClock_);
  }
  std::string simState() { return simtest::readFile((dir_ / "sim.state").string()); }
  // Searches the whole screen, not one box; cp() turns the UTF-8 text into the screen's code page
  // first.
  bool boxSays(const HeadlessTerminal& t, std::string_view utf8) { return t.find(cp(utf8)); }
  // True as soon as one cell of the panel area has attribute 0x50, which the panel shows while the
  // working settings (stp) differ from the reference (stpm).
  bool panelHighlighted(const HeadlessTerminal& t) {
    for (int y = 5; y < 20; ++y)
      for (int x = 7; x < 34; ++x)
        if (t.screen().at(x, y).attr == 0x50) return true;
    return false;
  }

  platform::SystemClock systemClock_;
  platform::PosixSerialOpener opener_{".", false};
  std::unique_ptr<simtest::Simulator> sim_;
};

}  // namespace

// A successful read fills both stp and stpm. With the two equal the panel has nothing to
// highlight.
TEST_F(DeviceDialogTest, StartupReadTakesTheDeviceSettingsIntoThePanel) {
  startSimulator();
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // about box
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump();
    EXPECT_TRUE(boxSays(t, " Rendben ")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(0, std::memcmp(stp, &kSimulator, 8));
    EXPECT_EQ(0, std::memcmp(stpm, &kSimulator, 8));
    // In the code page each character is one byte, so the 27 bytes from index 7 are 27 screen
    // columns, frame included.
    EXPECT_EQ(t.row(7).substr(7, 27), cp("║      6:30  -  22:00     ║"));
    EXPECT_FALSE(panelHighlighted(t));
    // The hour is padded with a space, not a zero: 0x06 0x30 becomes " 6:30".
    EXPECT_EQ(std::string(Time1Data->Time), " 6:30");
  });
  EXPECT_FALSE(runApp());
}

TEST_F(DeviceDialogTest, StartupReadFailureKeepsTheDefaults) {
  startSimulator({"--fault", "silent"});
  // Checked after the run, so the test also fails if the step that sets it is never reached.
  bool sawTimeout = false;
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // about box
  then([&](HeadlessTerminal& t) {
    // The second line is wider than the box's text and wraps.
    sawTimeout = boxSays(t, " Timeout!") && boxSays(t, "Ellenőrizze a helyes") && boxSays(t, "öszzeköttetést!") &&
                 boxSays(t, "Hiba !");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(0, std::memcmp(stp, &kDefaults, 8));
    EXPECT_EQ(t.row(7).substr(7, 27), cp("║      8:00  -  22:00     ║")) << t.dump();
  });
  EXPECT_FALSE(runApp());
  EXPECT_TRUE(sawTimeout);
}

TEST_F(DeviceDialogTest, DialogOpensOnTheFirstButtonAndIgnoresTheStatusLineKeys) {
  startSimulator();
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) {
    int x = 0, y = 0;
    // A failed ASSERT leaves only this step's lambda; the keys below are then not pushed, while
    // the test goes on.
    ASSERT_TRUE(t.find(cp("Pontos idö letöltése"), &x, &y)) << t.dump();
    EXPECT_EQ(t.screen().at(x + 1, y).attr, 0x2F);  // the focused button (after its hot key)
    EXPECT_EQ(TProgram::application->getHelpCtx(), hcMikro);
    // All three keys are queued while the dialog is open. The next step finds the dialog still
    // there and no confirmation box, so none of them got through to the application.
    t.pushKey(kbF3);
    t.pushKey(kbF6);
    t.pushKey(kbF10);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Mikrogép"))) << t.dump();
    EXPECT_FALSE(t.find(cp("Biztos benne ?")));
    // If Down moved the focus too, Tab would end one button further on and the attribute check in
    // the next step would fail.
    t.pushKey(kbDown);  // nothing: only Tab moves
    t.pushKey(kbTab);
  });
  then([&](HeadlessTerminal& t) {
    int x = 0, y = 0;
    ASSERT_TRUE(t.find(cp("Pontos idö kiolvasasa"), &x, &y));
    EXPECT_EQ(t.screen().at(x, y).attr, 0x2F);
    EXPECT_EQ(t.screen().at(x + 1, y).attr, 0x2E);  // its hot key o
    t.pushKey(kbEsc);
  });
  then([&](HeadlessTerminal& t) { EXPECT_FALSE(t.find(cp("Pontos idö letöltése"))); });
  EXPECT_FALSE(runApp());
}

// Uploading copies stp to the device but not into stpm, so the edited values remain different from
// the reference.
TEST_F(DeviceDialogTest, SettingsUploadSendsTheWorkingSettingsAndKeepsThemHighlighted) {
  startSimulator();
  passStartup();
  const sets edited = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  then([&](HeadlessTerminal& t) {
    *stp = edited;  // as a zone edit leaves it
    // The panel draws from its own copies, so a direct write to stp stays invisible until
    // update().
    app_->info->update();
    t.pushKey(kbF6);
  });
  then([&](HeadlessTerminal& t) { t.pushText("v"); });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Beállítási adatok feltöltve")) << t.dump();
    EXPECT_TRUE(mikrostat);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  then([&](HeadlessTerminal& t) {
    // The simulator's state file lists the settings as hex text in record order, which shows that
    // all eight bytes arrived unchanged.
    EXPECT_NE(simState().find("settings 07 15 21 45 50 54 48 4C"), std::string::npos) << simState();
    EXPECT_EQ(0, std::memcmp(stpm, &kSimulator, 8));  // an upload leaves the reference
    EXPECT_TRUE(panelHighlighted(t));
  });
  EXPECT_FALSE(runApp());
}

TEST_F(DeviceDialogTest, FailurePathsShowTheirBoxesAndChangeNoSettings) {
  struct Case {
    const char* fault;
    bool everyExchange;  // else every second exchange: the start-up read succeeds
    const char* hotKey;
    std::vector<const char*> boxes;  // in order
  };
  // On a silent line the settings upload gives two boxes, first for the handshake and then for the
  // missing acknowledgement, while the clock upload gives only the first.
  const Case cases[] = {
      {"silent", true, "v", {"Nincs kapcsolat a mikrogeppel", "Hiba történt az adatátvitel során "}},
      {"silent", true, "p", {"Nincs kapcsolat a mikrogeppel"}},
      {"silent", true, "k", {" Timeout!"}},
      {"noack", false, "v", {"Hiba történt az adatátvitel során "}},
      {"wrongack", false, "p", {"Hiba történt az adatátvitel során "}},
      {"badsum", false, "k", {"Hiba történt az adatátvitel során "}},
      {"short", false, "k", {"Hiba történt az adatátvitel során "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.hotKey);
    // Every case needs a fresh application, directory and simulator. The framework has already
    // called SetUp once, hence TearDown first; its own final TearDown cleans up after the last
    // case.
    TearDown();
    SetUp();
    std::vector<std::string> args = {"--fault", c.fault};
    // Exchange 1 is the start-up read and passes; exchange 2, started by the hot key, gets the
    // fault.
    if (!c.everyExchange) args.insert(args.end(), {"--fault-every", "2"});
    startSimulator(args);
    passStartup();
    sets before{};
    then([&](HeadlessTerminal& t) {
      // Taken inside the step because the value depends on the case: the device's settings where
      // the start-up read succeeded, the defaults where it failed.
      before = *stp;
      t.pushKey(kbF6);
    });
    then([&](HeadlessTerminal& t) { t.pushText(c.hotKey); });
    for (const char* box : c.boxes) {
      // The box pointer is captured by value, since the loop variable is gone by the time runApp()
      // runs the step.
      then([this, box](HeadlessTerminal& t) {
        EXPECT_TRUE(boxSays(t, box)) << t.dump();
        t.pushKey(kbEnter);
      });
    }
    then([&](HeadlessTerminal& t) {
      EXPECT_TRUE(t.find(cp("Mikrogép"))) << "only the dialog is left\n" << t.dump();
      EXPECT_FALSE(t.find(cp("Rendben")));
      EXPECT_FALSE(t.find(cp("Hiba !")));
      EXPECT_FALSE(mikrostat);
      EXPECT_EQ(0, std::memcmp(stp, &before, 8));
    });
    EXPECT_FALSE(runApp());
  }
}

TEST_F(DeviceDialogTest, ClockUploadAndTimeDisplay) {
  startSimulator();
  clock_.set(2024, 9, 19, 12, 30, 0);
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // focused: set the clock
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Idő és dátum feltöltve")) << t.dump();
    // Minute 30 and hour 12 in BCD, eight filler bytes, then the low byte of the sum: 0x30 + 0x12
    // + 8 * 0xFF = 0x83A, so 3A.
    EXPECT_NE(sim_->log().find("30 12 FF FF FF FF FF FF FF FF 3A"), std::string::npos) << sim_->log();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushText("o"); });  // read and show the time
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    // The time just uploaded has replaced the simulator's 14:05, and being frozen it cannot move
    // on to 12.31.
    EXPECT_TRUE(boxSays(t, "Pontos idő : 12.30")) << t.dump();
    EXPECT_TRUE(boxSays(t, "Information"));
    t.pushKey(kbEnter);
  });
  EXPECT_FALSE(runApp());
}

// The simulator stands at 14:05, and the minute is printed as a plain number: 5, not 05.
TEST_F(DeviceDialogTest, TimeBoxPrintsTheMinuteWithoutLeadingZero) {
  startSimulator();
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) { t.pushText("o"); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // "Adatok letöltve"
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(boxSays(t, "Pontos idő : 14.5")) << t.dump(); });
  EXPECT_FALSE(runApp());
}

TEST_F(DeviceDialogTest, AKeyStopsTheHandshake) {
  startSimulator({"--fault", "silent"});
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  // The k starts the read; the two x keys are still waiting when the handshake looks at the
  // keyboard, and that ends it.
  then([&](HeadlessTerminal& t) { t.pushText("kxx"); });  // read, then two waiting keys
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(boxSays(t, " Kezelői leállítás !!!")) << t.dump(); });
  EXPECT_FALSE(runApp());
}

// Closing the dialog updates the panel only while mikrostat is true. The first closing finds it
// true from the start-up read, the second finds it false after the failed read.
TEST_F(DeviceDialogTest, ClosingRefreshesThePanelOnlyAfterASuccessfulLatestExchange) {
  startSimulator();
  passStartup();
  const sets changed = {0x05, 0x00, 0x21, 0x00, 0x50, 0x54, 0x4C, 0x50};
  then([&](HeadlessTerminal& t) {
    *stp = changed;  // not yet shown: the panel keeps its copies until update
    t.pushKey(kbF6);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });  // no exchange; the start-up read succeeded
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(7).substr(7, 27), cp("║      5:00  -  21:00     ║")) << t.dump();
    sim_->stop(SIGTERM);  // the device goes away: the next read fails
    *stp = kDefaults;
    t.pushKey(kbF6);
  });
  then([&](HeadlessTerminal& t) { t.pushText("k"); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // its error box
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(mikrostat);
    // stp now holds 8:00 - 22:00, so the old 5:00 - 21:00 in the row proves that this closing did
    // not refresh the panel.
    EXPECT_EQ(t.row(7).substr(7, 27), cp("║      5:00  -  21:00     ║")) << t.dump();
  });
  EXPECT_FALSE(runApp());
}

// The settings upload against a scripted silent line: the box "Nincs kapcsolat a
// mikrogeppel" comes first, and only once it is closed do the pause, the frame and the
// acknowledgement's wait follow, so the key that closes the box is no longer waiting.
TEST_F(AppTest, FailedUploadHandshakeIsToldBeforeTheFrameGoesOut) {
  // Keys, line and driver all run on the fixture's clock_, so no real device or real time is
  // involved.
  fake::Keys keys{clock_};
  fake::Line line{clock_, keys};
  fake::Opener opener{line};
  attach(opener, term_, clock_);
  passStartup();  // the start-up read times out on the silent line
  // The failed start-up read has already sent bytes and made pauses, so the checks count from
  // these marks.
  size_t sentBefore = 0, pausesBefore = 0;
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) {
    sentBefore = line.sent.size();
    pausesBefore = line.pauses.size();
    t.pushText("v");
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Nincs kapcsolat a mikrogeppel"))) << t.dump();
    const std::vector<uint8_t> sent = line.sentBytes();
    for (size_t i = sentBefore; i < sent.size(); ++i) EXPECT_EQ(sent[i], 0x0C) << "no frame before the box";
    EXPECT_EQ(line.pauses.size(), pausesBefore) << "no pause before the box";
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(cp("Hiba történt az adatátvitel során "))) << t.dump();
    const std::vector<uint8_t> sent = line.sentBytes();
    // A frame is eleven bytes, ten of data and the sum. The last eleven bytes sent are therefore
    // the frame, and a settings frame has 0xFF 0xFF where a clock frame has minute and hour.
    ASSERT_GE(sent.size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - 11, sent.end() - 9), (std::vector<uint8_t>{0xFF, 0xFF}));
    ASSERT_GE(line.pauses.size(), pausesBefore + 2);
    EXPECT_EQ(line.pauses[pausesBefore], 20'000);  // the pause after the handshake
    EXPECT_FALSE(mikrostat);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(t.find(cp("Mikrogép"))) << "only the dialog is left\n" << t.dump(); });
  EXPECT_FALSE(runApp());
  // The opener, line and keys are locals that die before the fixture's TearDown, so the driver has
  // to let go of them here.
  detach();
}
