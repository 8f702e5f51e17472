// Ports on a serial device server: the whole application on the headless terminal, COM2
// a file in the working directory naming the real ser2net on 127.0.0.1, which serves
// the simulator's pty (published as com3) over RFC 2217 or raw TCP.
#include <cstring>
#include <fstream>
#include <memory>

#include "app/app_fixture.h"
#include "common/loopback_listener.h"
#include "device/driver.h"
#include "mikrogep-sim/ser2net_process.h"
#include "platform/serial_posix.h"
#include "settings/store.h"
#include "tools/sim_process.h"

using platform::HeadlessTerminal;

namespace {

const char kBadEntry[] = "a fájlban rfc2217:// vagy socket://GÉP:PORT kell";
const sets kSimulator = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};

class NetworkPortTest : public AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    server_.reset();
    sim_.reset();
  }
  // The simulator on com3 and ser2net serving it; com2 names the server.
  void startServer(bool rfc2217, std::vector<std::string> simArgs = {}, const std::string& line = "1200e82") {
    simArgs.insert(simArgs.begin(), {"--port", "3", "--frozen-clock", "--clock", "14:05", "--seed", "3"});
    sim_ = std::make_unique<simtest::Simulator>(dir_.string(), simArgs);
    const std::string pty = sim_->waitReady();
    server_ = std::make_unique<Ser2netProcess>(dir_.string(), pty, rfc2217, line);
    ASSERT_TRUE(server_->running()) << server_->log();
    writeEntry(server_->url() + "\n");
  }
  void writeEntry(const std::string& text) {
    std::ofstream("com2") << text;
    attach(opener_, term_, systemClock_);
  }
  bool boxSays(const HeadlessTerminal& t, std::string_view utf8) { return t.find(cp(utf8)); }
  // The port error box: which port, the entry and its URL, the reason.
  void expectPortBox(const HeadlessTerminal& t, const std::string& url, std::string_view reason) {
    EXPECT_TRUE(boxSays(t, "A soros port nem használható:")) << t.dump();
    EXPECT_TRUE(boxSays(t, "COM2: com2 -> " + url)) << t.dump();
    EXPECT_TRUE(boxSays(t, reason)) << t.dump();
  }

  platform::SystemClock systemClock_;
  platform::PosixSerialOpener opener_{".", false};
  std::unique_ptr<simtest::Simulator> sim_;
  std::unique_ptr<Ser2netProcess> server_;
};

}  // namespace

TEST_F(NetworkPortTest, StartupReadAndAllFourExchangesOverRfc2217) {
  startServer(true);
  clock_.set(2024, 9, 19, 12, 30, 0);
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // about box
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump() << sim_->log();
    EXPECT_EQ(0, std::memcmp(stp, &kSimulator, 8));
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // focused: set the clock
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Idő és dátum feltöltve")) << t.dump();
    // Eight 0xFF bytes in the frame: doubled on the wire, single on the device's line.
    EXPECT_NE(sim_->log().find("30 12 FF FF FF FF FF FF FF FF 3A"), std::string::npos) << sim_->log();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushText("o"); });  // read and show the time
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Pontos idő : 12.30")) << t.dump();
    t.pushKey(kbEnter);
    *stp = sets{0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  });
  then([&](HeadlessTerminal& t) { t.pushText("v"); });  // settings upload
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Beállítási adatok feltöltve")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushText("k"); });  // read back what was uploaded
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump();
    EXPECT_EQ(0, std::memcmp(stp, "\x07\x15\x21\x45\x50\x54\x48\x4C", 8));
    t.pushKey(kbEnter);
  });
  EXPECT_FALSE(runApp());
  EXPECT_EQ(sim_->log().find("differ"), std::string::npos) << sim_->log();
}

// The simulator runs at 9600 8N1 and hears only noise until the configuration dialog
// sends that speed and format through the server to its line.
TEST_F(NetworkPortTest, ConfigurationDialogSettingsReachTheDevicesLine) {
  startServer(true, {"--baud", "9600", "--format", "8N1"});
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // about box
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(boxSays(t, "Adatok letöltve")) << t.dump();  // 1200 8E2 at start-up
    EXPECT_NE(sim_->log().find("line settings differ"), std::string::npos) << sim_->log();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) {
    int x = 0, y = 0;
    ASSERT_TRUE(t.find(cp("Soros port konfiguráció"), &x, &y)) << t.dump();
    t.click(x, y);
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_TRUE(t.find(cp(" Konfiguráció "))) << t.dump();
    t.pushKey(kbShiftTab);  // speed list, on 1200
    for (int i = 0; i < 3; ++i) t.pushKey(kbDown);
    t.pushKey(kbTab);
    t.pushKey(kbTab);  // format list, on 8E2
    for (int i = 0; i < 3; ++i) t.pushKey(kbUp);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    ASSERT_FALSE(t.find(cp(" Konfiguráció "))) << t.dump();
    t.pushText("k");
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump() << sim_->log();
    t.pushKey(kbEnter);
  });
  EXPECT_FALSE(runApp());
  EXPECT_EQ(driver().RS_sebes, 4);
  EXPECT_EQ(driver().RS_format, 0);
}

// The server goes away between two exchanges: the next one fails with the port box, and
// once it is back the one after that connects again.
TEST_F(NetworkPortTest, ServerStoppedAndRestartedBetweenExchanges) {
  startServer(true);
  passStartup();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(0, std::memcmp(stp, &kSimulator, 8));
    server_->stop();
    t.pushKey(kbF6);
  });
  then([&](HeadlessTerminal& t) { t.pushText("k"); });
  then([&](HeadlessTerminal& t) {
    expectPortBox(t, server_->url(), "a szerver elutasította a kapcsolatot");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(mikrostat);
    ASSERT_TRUE(server_->start()) << server_->log();
    t.pushText("k");
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal&) { EXPECT_TRUE(mikrostat); });
  EXPECT_FALSE(runApp());
}

TEST_F(NetworkPortTest, RawTcpPortThroughSer2netsRawMode) {
  startServer(false);
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // about box
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Adatok letöltve")) << t.dump() << sim_->log();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(boxSays(t, "Idő és dátum feltöltve")) << t.dump() << sim_->log();
    t.pushKey(kbEnter);
  });
  EXPECT_FALSE(runApp());
}

// Entries that cannot work give the port box with the reason at the start-up read.
TEST_F(NetworkPortTest, UnusableEntriesGiveThePortBox) {
  LoopbackListener mute;  // takes connections into its backlog, never says a word
  ASSERT_GT(mute.port(), 0);
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(Ser2netProcess::unusedPort());
  const std::string silent = "rfc2217://127.0.0.1:" + std::to_string(mute.port());
  struct Case {
    std::string entry;
    std::string shown;  // after "COM2: com2"
    const char* reason;
  };
  const Case cases[] = {
      {refused + "\n", " -> " + refused, "a szerver elutasította a kapcsolatot"},
      {silent, " -> " + silent, "a szerver nem RFC 2217 soros port szerver"},
      {"tcp://127.0.0.1:2000\n", "", kBadEntry},
      {refused + "\n" + refused + "\n", "", kBadEntry},
      {"rfc2217://127.0.0.1:99999\n", "", kBadEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TearDown();
    SetUp();
    writeEntry(c.entry);
    then([&](HeadlessTerminal& t) { t.pushKey(kbEnter); });  // about box
    then([&](HeadlessTerminal& t) {
      EXPECT_TRUE(boxSays(t, "A soros port nem használható:")) << t.dump();
      EXPECT_TRUE(boxSays(t, "COM2: com2" + c.shown)) << t.dump();
      EXPECT_TRUE(boxSays(t, c.reason)) << t.dump();
      t.pushKey(kbEnter);
    });
    EXPECT_FALSE(runApp());
  }
}

// A key stops a connection that is still being set up, as it stops a handshake.
TEST_F(NetworkPortTest, AKeyStopsTheConnectionSetUp) {
  LoopbackListener mute;  // takes connections into its backlog, never says a word
  writeEntry("rfc2217://127.0.0.1:" + std::to_string(mute.port()) + "\n");
  passStartup();
  then([&](HeadlessTerminal& t) { t.pushKey(kbF6); });
  then([&](HeadlessTerminal& t) { t.pushText("kxx"); });  // read, then two waiting keys
  then([&](HeadlessTerminal& t) { EXPECT_TRUE(boxSays(t, " Kezelői leállítás !!!")) << t.dump(); });
  EXPECT_FALSE(runApp());
}
