// The device simulator from outside: its protocol side through the driver on its pty,
// its faults, its state file, its link and its command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include "device/driver.h"
#include "device/protocol.h"
#include "tools/sim_process.h"

using device::Outcome;
using simtest::SerialSimTest;
using simtest::Simulator;

namespace {

// Each byte differs from the factory setting at its place, so a byte that was not stored, or not
// reset, shows up in a comparison.
const uint8_t kSettings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// lstat looks at the link itself, so a symlink whose target is gone still counts as existing. The
// checks for a removed com link depend on that.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(SerialSimTest, ReadAnswerIsTheFrameOfItsClockAndSettings) {
  Simulator& sim = start({});
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok);
  // The clock comes first, minute before hour in BCD, so 12:30 is 30 12; the eight factory
  // settings follow.
  EXPECT_EQ(std::vector<uint8_t>(bank.begin(), bank.begin() + 10),
            (std::vector<uint8_t>{0x30, 0x12, 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E}));
  std::string log = sim.log();
  EXPECT_NE(log.find("rx 0A\n"), std::string::npos) << log;
  // On the wire the ten bytes stand between AA and their sum modulo 256, which leaves out the AA:
  // they add up to 0x1DA, hence DA.
  EXPECT_NE(log.find("tx AA 30 12 06 30 22 00 52 56 4A 4E DA\n"), std::string::npos) << log;
}

// The badsum case expects DB where the right sum is DA, and the short case expects the frame to
// break off after six data bytes. Rate 0 shows that a fault can be chosen and still not strike.
TEST_F(SerialSimTest, ReadFaults) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    const char* logged;
  } cases[] = {
      {{"--fault", "silent"}, Outcome::Timeout, "fault silent"},
      {{"--fault", "garbage"}, Outcome::Timeout, "fault garbage"},
      {{"--fault", "badsum", "--fault-rate", "1"}, Outcome::TransferError, "tx AA 30 12 06 30 22 00 52 56 4A 4E DB"},
      {{"--fault", "short"}, Outcome::TransferError, "tx AA 30 12 06 30 22 00\n"},
      {{"--fault", "badsum", "--fault-rate", "0"}, Outcome::Ok, "tx AA"},
      // A slow answer still comes through: the resent requests are ignored meanwhile.
      {{"--fault", "slow", "--slow-ms", "250"}, Outcome::Ok, "(busy answering: ignored)"},
      // The client at 1200 baud, the device at 9600: only noise comes back.
      {{"--baud", "9600"}, Outcome::Timeout, "line settings differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Simulator& sim = start(c.args);
    device::Bank bank{};
    EXPECT_EQ(device::readExchange(driver(), bank), c.outcome);
    // The simulator is ended before its log is searched, so nothing is still being written to it.
    sim.stop(SIGTERM);
    EXPECT_NE(sim.log().find(c.logged), std::string::npos) << sim.log();
    // Without this a line logged in one case could satisfy the search of the next, as they share
    // the directory.
    std::remove((dir_ / "sim.log").c_str());
  }
}

// With every second request ignored, the first exchange takes request 1, the second takes 2 and 3,
// and the third takes 4 and 5. That makes three good exchanges and two faults.
TEST_F(SerialSimTest, EveryNthExchangeFaulty) {
  Simulator& sim = start({"--fault", "silent", "--fault-every", "2"});
  device::Bank bank{};
  // Requests 2 and 4 go unanswered; the handshake's resends (3 and 5) get through.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device::readExchange(driver(), bank), Outcome::Ok) << i;
  EXPECT_EQ(occurrences(sim.log(), "fault silent"), 2) << sim.log();
}

TEST_F(SerialSimTest, UploadsAreAcknowledgedAppliedAndSaved) {
  Simulator& sim = start({"--state", dir_ / "state"});
  device::Bank bank{};
  device::Upload up = device::uploadSettings(driver(), bank, kSettings);
  EXPECT_EQ(up.handshake, Outcome::Ok);
  EXPECT_EQ(up.frame, Outcome::Ok);
  // The ten bytes sum to 0x3B8, so the checksum is B8. FF FF fills the place of the clock.
  EXPECT_NE(sim.log().find("rx frame FF FF 07 15 21 45 50 54 48 4C B8 (checksum ok)"), std::string::npos) << sim.log();
  // FF FF left the clock alone; the clock upload leaves the settings alone.
  std::string state = simtest::readFile(dir_ / "state");
  EXPECT_NE(state.find("settings 07 15 21 45 50 54 48 4C\nclock 12:30 at "), std::string::npos) << state;
  // The arguments are BCD, minute first: 0x05, 0x23 sets 23:05.
  EXPECT_EQ(device::uploadClock(driver(), bank, 0x05, 0x23).frame, Outcome::Ok);
  state = simtest::readFile(dir_ / "state");
  EXPECT_NE(state.find("settings 07 15 21 45 50 54 48 4C\nclock 23:05 at "), std::string::npos) << state;

  // A restarted simulator starts from its state file.
  start({"--state", dir_ / "state"});  // its --clock is overruled by the state file
  // The second start has destroyed the simulator that sim refers to, so sim must not be used from
  // here on.
  ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok);
  EXPECT_EQ(std::vector<uint8_t>(bank.begin(), bank.begin() + 10),
            (std::vector<uint8_t>{0x05, 0x23, 0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C}));
}

TEST_F(SerialSimTest, UploadFaults) {
  struct Case {
    const char* fault;
    Outcome frame;
    bool saved;
  } cases[] = {
      {"noack", Outcome::TransferError, false},
      {"wrongack", Outcome::TransferError, false},
      {"slow", Outcome::Ok, true},  // its late echo still opens the upload
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A file left by an earlier case would make the check for an unsaved upload fail.
    std::remove((dir_ / "state").c_str());
    Simulator& sim = start({"--fault", c.fault, "--slow-ms", "250", "--state", dir_ / "state"});
    device::Bank bank{};
    device::Upload up = device::uploadSettings(driver(), bank, kSettings);
    // These faults leave the handshake alone; they show in the answer to the frame. An upload that
    // got no proper acknowledgement must not reach the state file either.
    EXPECT_EQ(up.handshake, Outcome::Ok);
    EXPECT_EQ(up.frame, c.frame) << sim.log();
    sim.stop(SIGTERM);
    EXPECT_EQ(exists(dir_ / "state"), c.saved);
  }
}

TEST_F(SerialSimTest, MisstoreAcknowledgesButKeepsOneSettingsByteWrong) {
  Simulator& sim = start({"--fault", "misstore"});
  device::Bank bank{};
  EXPECT_EQ(device::uploadSettings(driver(), bank, kSettings).frame, Outcome::Ok) << sim.log();
  ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok) << sim.log();
  std::vector<uint8_t> expected(kSettings, kSettings + 8);
  // The fault stores the first settings byte one too high, 08 for 07. The upload itself reports
  // Ok, so it takes a read to notice.
  ++expected[0];
  EXPECT_EQ(std::vector<uint8_t>(bank.begin() + 2, bank.begin() + 10), expected);
}

TEST_F(SerialSimTest, FrameWithABadChecksumIsNotAcknowledged) {
  Simulator& sim = start({"--state", dir_ / "state"});
  // The handshake and the frame are sent by hand here, because a wrong checksum has to go out.
  ASSERT_EQ(driver().sync(0x0C, 0x0C), 0);
  for (int i = 0; i < 10; ++i) driver().rsout(0xFF);
  // Ten times FF is 0x9F6, so F6 would have been accepted.
  driver().rsout(0x00);  // the sum is F6
  EXPECT_EQ(driver().rsin(), COM_TIMEOUT);
  EXPECT_NE(sim.log().find("(bad checksum: no ack)"), std::string::npos) << sim.log();
  EXPECT_FALSE(exists(dir_ / "state"));
}

TEST_F(SerialSimTest, PacedLineStillCarriesTheExchanges) {
  Simulator& sim = start({"--pace"});
  device::Bank bank{};
  EXPECT_EQ(device::readExchange(driver(), bank), Outcome::Ok) << sim.log();
  EXPECT_EQ(device::uploadClock(driver(), bank, 0x30, 0x12).frame, Outcome::Ok) << sim.log();
}

// The clock's minute of the day from a read frame; -1 for FF FF (no valid time).
int clockMinuteOf(const device::Bank& bank) {
  // This has to come before the decoding, which would turn FF FF into 165 * 60 + 165 = 10065.
  if (bank[0] == 0xFF && bank[1] == 0xFF) return -1;
  // Each byte holds two decimal digits, one in each half: 05 23 gives 23 * 60 + 5 = 1385.
  return ((bank[1] >> 4) * 10 + (bank[1] & 15)) * 60 + (bank[0] >> 4) * 10 + (bank[0] & 15);
}

// Microseconds since the epoch. The seconds are widened before the multiplication so that it is
// done in 64 bits.
int64_t wallUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The offset is added before the conversion to local time, so a shift across midnight or a change
// of the zone's offset comes out right.
int hostMinuteAt(int64_t epochUs, int offsetSeconds) {
  platform::LocalTime t = platform::localTimeOf(epochUs / 1'000'000 + offsetSeconds);
  return t.hour * 60 + t.minute;
}

// The first clock needs 2 s to get from 12:30:58 to 12:31. The second runs at 1 + 119 = 120 times
// the true rate and gains its two minutes in 1 s.
TEST_F(SerialSimTest, ClockCountsSecondsAndRunsAtItsRate) {
  // Each clock reaches its minute within 30 s; counting whole minutes only, or at the
  // true rate, it would take two.
  struct Case {
    std::vector<std::string> args;
    int reaches;
  } cases[] = {
      {{"--clock", "12:30:58"}, 12 * 60 + 31},
      {{"--clock", "12:00", "--clock-drift", "119000000"}, 12 * 60 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Simulator& sim = startWithOwnClock(c.args);
    const int64_t until = wallUs() + 30'000'000;
    int shown = -1;
    device::Bank bank{};
    // Each pass is a full read exchange. The loop also ends at the deadline, and then the check
    // below it fails with the log.
    while (shown < c.reaches && wallUs() < until) {
      ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok) << sim.log();
      shown = clockMinuteOf(bank);
    }
    EXPECT_GE(shown, c.reaches) << sim.log();
    // The fast clock gains two minutes a second, so a read may land past the target. Ten minutes
    // allow for that and still catch a wild value.
    EXPECT_LT(shown, c.reaches + 10);
  }
}

TEST_F(SerialSimTest, ClockStartsOffTheHostsOrWithNoValidTime) {
  Simulator& sim = startWithOwnClock({"--clock-offset", "-7200"});
  device::Bank bank{};
  // The host's minute may turn during the exchange, so the minute before it and the one after it
  // are both accepted.
  const int64_t before = wallUs();
  ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok) << sim.log();
  const int shown = clockMinuteOf(bank);
  EXPECT_TRUE(shown == hostMinuteAt(before, -7200) || shown == hostMinuteAt(wallUs(), -7200)) << shown;

  // This ends the first simulator and leaves sim dangling, which is why the checks below no longer
  // print its log.
  startWithOwnClock({"--clock", "invalid"});
  ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok);
  EXPECT_EQ(clockMinuteOf(bank), -1);
  // A clock upload gives it a time again.
  ASSERT_EQ(device::uploadClock(driver(), bank, 0x05, 0x23).frame, Outcome::Ok);
  ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok);
  EXPECT_EQ(clockMinuteOf(bank), 23 * 60 + 5);
}

TEST_F(SerialSimTest, PowerCutLosesSettingsAndClock) {
  struct Case {
    std::vector<std::string> args;
    int clockAfter;
    const char* stateClock;
  } cases[] = {
      {{}, -1, "clock invalid\n"},
      {{"--power-cut-clock", "00:00"}, 0, "clock 00:00 at "},
  };
  // The case is copied because the state file option is appended to its arguments.
  for (Case c : cases) {
    SCOPED_TRACE(c.clockAfter);
    std::remove((dir_ / "state").c_str());
    c.args.insert(c.args.end(), {"--state", dir_ / "state"});
    Simulator& sim = start(c.args);
    device::Bank bank{};
    ASSERT_EQ(device::uploadSettings(driver(), bank, kSettings).frame, Outcome::Ok) << sim.log();
    sim.signal(SIGUSR1);
    // The signal takes effect at a moment of the simulator's own choosing. Waiting for this line
    // makes sure the read below comes after the cut.
    ASSERT_EQ(sim.nextLine(), "power cut") << sim.log();
    ASSERT_EQ(device::readExchange(driver(), bank), Outcome::Ok) << sim.log();
    // start() freezes the clock, so 00:00 can be compared exactly, however long the exchange
    // takes.
    EXPECT_EQ(clockMinuteOf(bank), c.clockAfter);
    EXPECT_EQ(std::vector<uint8_t>(bank.begin() + 2, bank.begin() + 10),
              (std::vector<uint8_t>{0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E}));
    const std::string state = simtest::readFile(dir_ / "state");
    EXPECT_NE(state.find(std::string("settings 06 30 22 00 52 56 4A 4E\n") + c.stateClock), std::string::npos) << state;
  }
}

TEST(SimulatorProcess, SignalsEndItAndRemoveItsLink) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    Simulator sim(dir.path, {"--port", "3"});
    std::string pty = sim.waitReady();
    char target[256] = {};
    // readlink does not terminate what it writes. The zeroed buffer and the size less one leave a
    // zero at the end.
    ASSERT_GT(readlink((dir / "com3").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), pty);
    int status = sim.stop(sig);
    // A normal exit with 0 is wanted; a process killed by the signal would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(exists(dir / "com3"));
  }
}

TEST(SimulatorProcess, ReplacesAStaleLink) {
  TempDir dir;
  // The link dangles, and creating a symlink fails where one already exists, so the simulator has
  // to remove this one first. Without arguments it publishes com2.
  ASSERT_EQ(symlink("/nonexistent", (dir / "com2").c_str()), 0);
  Simulator sim(dir.path, {});
  std::string pty = sim.waitReady();
  char target[256] = {};
  ASSERT_GT(readlink((dir / "com2").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), pty);
}

TEST(SimulatorProcess, CommandLine) {
  TempDir dir;
  {
    Simulator help(dir.path, {"--help"});
    std::string text = help.readAll();
    for (const char* option :
         {"--dir",         "--port",    "--device",       "--baud",         "--format",      "--pace",
          "--state",       "--clock",   "--frozen-clock", "--log",          "--fault",       "--fault-rate",
          "--fault-every", "--slow-ms", "--seed",         "--clock-offset", "--clock-drift", "--power-cut-clock",
          "SIGUSR1",       "silent",    "garbage",        "badsum",         "noack",         "wrongack",
          "slow",          "short",     "hangup",         "ready com"})
      EXPECT_NE(text.find(option), std::string::npos) << option;
    EXPECT_EQ(help.stop(SIGTERM), 0);
  }
  // Some values are just past a limit: a drift of -1000000 ppm would stop the clock altogether,
  // and 12:30:15 has seconds that the power cut's clock does not take, though --clock does. An
  // offset and a fixed time exclude each other.
  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"--port", "5"},
                                             {"--baud", "1234"},
                                             {"--format", "7N1"},
                                             {"--fault", "loud"},
                                             {"--fault-rate", "2"},
                                             {"--bogus"},
                                             {"--clock", "25:00"},
                                             {"--clock", "12:30:60"},
                                             {"--clock-drift", "-1000000"},
                                             {"--clock-offset", "60", "--clock", "12:00"},
                                             {"--power-cut-clock", "12:30:15"}}) {
    SCOPED_TRACE(bad[0]);
    Simulator sim(dir.path, bad);
    EXPECT_EQ(sim.nextLine(), "");
    int status = sim.stop(SIGTERM);
    // A bad command line exits with 2, while a state file that cannot be read exits with 1, as the
    // next test checks.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  }
}

TEST(SimulatorProcess, UnreadableStateFileStopsIt) {
  TempDir dir;
  { std::ofstream(dir / "state") << "settings 01 02 zz\n"; }
  Simulator sim(dir.path, {"--state", dir / "state"});
  EXPECT_EQ(sim.nextLine(), "");
  int status = sim.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The failed start must not leave a link behind.
  EXPECT_FALSE(exists(dir / "com2"));
}

TEST(SimulatorProcess, PlaysOnASerialDeviceGivenByPath) {
  // A pty pair stands in for a null-modem cable: the simulator takes the slave as its
  // device, the test talks on the master.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  TempDir dir;
  Simulator sim(dir.path, {"--device", slave, "--frozen-clock", "--clock", "07:05"});
  // A device given by path is named without an arrow or a com link, so waitReady, which expects
  // "ready com", does not fit here.
  EXPECT_EQ(sim.nextLine(), "ready " + slave);
  EXPECT_FALSE(exists(dir / "com2"));

  ASSERT_EQ(write(master, "\x0A", 1), 1);
  std::vector<uint8_t> got;
  // The answer has 12 bytes, AA, ten of data and the checksum, and may arrive in pieces. Each
  // piece gets up to 20 s.
  while (got.size() < 12) {
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20'000), 1) << sim.log();
    uint8_t b[16];
    ssize_t n = read(master, b, sizeof b);
    ASSERT_GT(n, 0);
    got.insert(got.end(), b, b + n);
  }
  // 07:05 is sent as 05 07, and with the factory settings the data bytes sum to 0x1A4, hence A4.
  EXPECT_EQ(got, (std::vector<uint8_t>{0xAA, 0x05, 0x07, 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E, 0xA4}));
  sim.stop(SIGTERM);
  close(master);
}
