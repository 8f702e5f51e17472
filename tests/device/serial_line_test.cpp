// The POSIX serial line: termios settings, COMn resolution, open failures, and the
// driver on a pty that the device simulator plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "device/driver.h"
#include "device/port_text.h"
#include "device/protocol.h"
#include "platform/codepage.h"
#include "platform/serial_posix.h"
#include "tools/sim_process.h"

using platform::ErrorCode;
using platform::LineSettings;
using platform::Parity;
using simtest::SerialSimTest;

TEST(RawLine, SettingsBecomeTermiosFlags) {
  struct Case {
    LineSettings s;
    bool twoStop, parity, odd;
    speed_t speed;
  } cases[] = {
      {{600, 1, Parity::None}, false, false, false, B600},
      {{1200, 2, Parity::Even}, true, true, false, B1200},
      {{9600, 1, Parity::Odd}, false, true, true, B9600},
      {{4800, 2, Parity::Odd}, true, true, true, B4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.baud);
    termios t{};
    t.c_cflag = CRTSCTS | CS5 | PARODD;
    t.c_iflag = IXON | IXOFF | ICRNL;
    t.c_lflag = ICANON | ECHO;
    ASSERT_TRUE(platform::makeRawLine(t, c.s));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
  }
  termios t{};
  EXPECT_FALSE(platform::makeRawLine(t, {1234, 1, Parity::None}));
}

namespace {

platform::SerialFault named(ErrorCode e, const char* port, const char* path, const char* target, int err) {
  platform::SerialFault f;
  f.error = e;
  f.port = port;
  f.path = path;
  f.target = target;
  f.sysErrno = err;
  return f;
}

}  // namespace

TEST(SerialFaultText, NamesPortPathTargetAndReason) {
  platform::SerialFault f = named(ErrorCode::Busy, "COM2", "com2", "/dev/pts/3", 0);
  EXPECT_EQ(device::portFaultText(f), "COM2 (com2 -> /dev/pts/3): a portot más program használja");
  f = named(ErrorCode::Failed, "COM1", "/dev/ttyS0", "", 5);
  EXPECT_EQ(device::portFaultText(f), "COM1 (/dev/ttyS0): a port nem használható (hibakód 5)");
  // A link planted with control characters in its target cannot move the cursor.
  f = named(ErrorCode::Missing, "COM2", "com2", "/dev/\x1b[2J\rx", ENOENT);
  EXPECT_EQ(device::portFaultText(f), "COM2 (com2 -> /dev/\\e[2J\\rx): a port nem létezik");
  f = named(ErrorCode::NotTerminal, "./\n", "./\n", "", 0);
  EXPECT_EQ(device::portFaultText(f), "./\\n: nem soros port");
}

TEST(SerialFaultText, EveryReasonFitsTheCodePage) {
  for (int e = 0; e <= static_cast<int>(ErrorCode::OwnTerminal); ++e) {
    std::string reason = device::serialErrorReason(static_cast<ErrorCode>(e));
    EXPECT_EQ(platform::toCp(reason).find('?'), std::string::npos) << reason;
  }
}

// A --port value with "://" is meant as a network port: a malformed one is told what
// is wrong with it, as the command line's usage error says it.
TEST(SerialFaultText, MalformedNetworkPortsNameWhatIsExpected) {
  const std::pair<const char*, const char*> cases[] = {
      {"rfc2217://127.0.0.1:2217", ""},
      {"socket://[::1]:4001", ""},
      {"/dev/ttyUSB0", ""},
      {"rfc2217://host", "hiányzik a :PORT"},
      {"rfc2217://host:0", "a PORT 1 és 65535 közötti szám"},
      {"socket://host:70000", "a PORT 1 és 65535 közötti szám"},
      {"rfc2217://ho st:2217", "a GÉP név, IPv4-cím vagy [IPv6-cím]"},
      {"RFC2217://host:2217", "a séma rfc2217:// vagy socket://, kisbetűvel"},
      {"telnet://host:2217", "a séma rfc2217:// vagy socket://, kisbetűvel"},
      {"rfc2217://host:2217/x", "a PORT után nem állhat semmi"},
  };
  for (const auto& [name, reason] : cases) {
    std::string text = device::netUrlProblem(name);
    if (*reason == 0) {
      EXPECT_EQ(text, "") << name;
      continue;
    }
    EXPECT_EQ(text.rfind(reason, 0), 0u) << name << ": " << text;
    EXPECT_NE(text.find("rfc2217://GÉP:PORT vagy socket://GÉP:PORT kell"), std::string::npos) << text;
    EXPECT_EQ(platform::toCp(text).find('?'), std::string::npos) << text;
    // Opened as it is, it is refused as such, not looked for as a path.
    platform::SerialFault f;
    EXPECT_FALSE(platform::openPortName(name, name, nullptr, f)) << name;
    EXPECT_EQ(f.error, ErrorCode::BadUrl) << name;
  }
}

TEST(PortResolution, LinkInTheDirectoryWinsOverTheSystemPort) {
  TempDir dir;
  ASSERT_EQ(symlink("/nonexistent/ttyUSB0", (dir / "com4").c_str()), 0);
  platform::PosixSerialOpener withSystem(dir.path, true), withoutSystem(dir.path, false);
  // Resolving names the path only; nothing is opened.
  EXPECT_EQ(withSystem.resolve(3), dir / "com4");
  EXPECT_EQ(withSystem.resolve(2), "/dev/ttyS2");
  EXPECT_EQ(withoutSystem.resolve(2), "");
  EXPECT_EQ(withSystem.resolve(4), "");
  EXPECT_EQ(withSystem.resolve(-1), "");
}

TEST(PortOpen, FailuresSayWhy) {
  TempDir dir;
  { std::ofstream(dir / "com1") << "not a port"; }  // a file names a device server, or nothing
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "com3").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "com4").c_str()), 0);
  platform::PosixSerialOpener opener(dir.path, false);
  struct Case {
    int index;
    ErrorCode error;
    std::string target;
  } cases[] = {
      {0, ErrorCode::BadEntry, ""},          {3, ErrorCode::NotTerminal, "/dev/null"},
      {2, ErrorCode::Missing, dir / "gone"}, {1, ErrorCode::Missing, ""},  // no entry, system ports not allowed
      {7, ErrorCode::NotSelected, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    platform::SerialFault fault;
    EXPECT_EQ(opener.open(c.index, fault), nullptr);
    EXPECT_EQ(fault.error, c.error);
    EXPECT_EQ(fault.target, c.target);
    if (c.index <= 3) {
      EXPECT_EQ(fault.port, platform::comName(c.index));
      EXPECT_EQ(fault.path, dir / ("com" + std::to_string(c.index + 1)));
    }
  }
}

// A device going away fails its open with EIO, ENXIO or ENODEV: gone, as in use.
TEST(PortOpen, ErrorsOfOpeningSayWhatTheyMean) {
  const std::pair<int, ErrorCode> cases[] = {
      {EIO, ErrorCode::Gone},
      {ENXIO, ErrorCode::Gone},
      {ENODEV, ErrorCode::Gone},
      {ENOENT, ErrorCode::Missing},
      {ENOTDIR, ErrorCode::Missing},
      {ELOOP, ErrorCode::Missing},
      {EACCES, ErrorCode::NoPermission},
      {EBUSY, ErrorCode::Busy},
      {EISDIR, ErrorCode::NotTerminal},
      {EINVAL, ErrorCode::Failed},
  };
  for (const auto& [err, error] : cases) EXPECT_EQ(platform::openError(err), error) << err;
}

// A COM link to the program's own terminal (here a pty standing in as its stdin) is
// refused before anything is configured on it or written to it.
TEST(PortOpen, TheProgramsOwnTerminalIsNoPort) {
  TempDir dir;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slavePath = ptsname(master);
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  const int savedStdin = dup(0);
  ASSERT_EQ(dup2(slave, 0), 0);
  ASSERT_EQ(symlink(slavePath.c_str(), (dir / "com2").c_str()), 0);
  platform::PosixSerialOpener opener(dir.path, false);
  platform::SerialFault fault;
  EXPECT_EQ(opener.open(1, fault), nullptr);
  dup2(savedStdin, 0);
  close(savedStdin);
  EXPECT_EQ(fault.error, ErrorCode::OwnTerminal);
  EXPECT_EQ(device::portFaultText(fault), "COM2 (" + (dir / "com2") + " -> " + slavePath +
                                              "): a port a program saját terminálja vagy a rendszerkonzol");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing was written to it";
  close(slave);
  close(master);
}

TEST_F(SerialSimTest, FullExchangesThroughTheComLink) {
  simtest::Simulator& sim = start({"--state", dir_ / "state"});
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok) << sim.log();
  EXPECT_EQ(std::vector<uint8_t>(bank.begin(), bank.begin() + 10),
            (std::vector<uint8_t>{0x30, 0x12, 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E}));

  const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  device::Upload up = device::uploadSettings(driver(), bank, settings);
  EXPECT_EQ(up.handshake, device::Outcome::Ok);
  EXPECT_EQ(up.frame, device::Outcome::Ok) << sim.log();
  up = device::uploadClock(driver(), bank, 0x45, 0x13);
  EXPECT_EQ(up.frame, device::Outcome::Ok);

  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  EXPECT_EQ(std::vector<uint8_t>(bank.begin(), bank.begin() + 10),
            (std::vector<uint8_t>{0x45, 0x13, 0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C}));
  std::string state = simtest::readFile(dir_ / "state");
  EXPECT_NE(state.find("settings 07 15 21 45 50 54 48 4C\n"), std::string::npos) << state;
  EXPECT_NE(state.find("clock 13:45 at "), std::string::npos) << state;
}

TEST_F(SerialSimTest, SecondUserOfThePortFindsItBusy) {
  start({});
  platform::SerialFault fault;
  EXPECT_EQ(opener_.open(1, fault), nullptr);
  EXPECT_EQ(fault.error, ErrorCode::Busy);
  EXPECT_EQ(fault.path, dir_ / "com2");
  EXPECT_EQ(fault.target.rfind("/dev/pts/", 0), 0u);

  // Once the driver lets go, the port can be had again.
  driver_.reset();
  auto line = opener_.open(1, fault);
  EXPECT_NE(line, nullptr);
}

// Released between exchanges (as a long-running user does), the port is free for others
// and taken back by the next exchange.
TEST_F(SerialSimTest, ReleasedPortIsFreeUntilTheNextExchange) {
  start({});
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  driver().release();
  platform::SerialFault fault;
  {
    auto other = opener_.open(1, fault);
    ASSERT_NE(other, nullptr) << fault.target;
    // While another holds it, the exchange finds the port busy and keeps it so.
    EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::NoPort);
    EXPECT_EQ(driver().portFault().error, ErrorCode::Busy);
  }
  EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  EXPECT_EQ(driver().portError(), "");
  EXPECT_EQ(opener_.open(1, fault), nullptr);
  EXPECT_EQ(fault.error, ErrorCode::Busy);
}

TEST_F(SerialSimTest, PtyTakesTheLineWithoutParityOrModemLines) {
  start({});
  driver_.reset();
  platform::SerialFault fault;
  auto line = platform::PosixSerialLine::openPath(dir_ / "com2", "COM2", "com2", fault);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isPty());
  EXPECT_TRUE(line->configure({2400, 2, Parity::Odd}));
  termios t{};
  ASSERT_EQ(tcgetattr(line->fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
}

TEST_F(SerialSimTest, HangUpMidFrameIsReportedAndTheNextExchangeReopens) {
  simtest::Simulator& sim = start({"--fault", "hangup", "--fault-every", "2"});
  device::Bank bank{};
  EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::NoPort) << sim.log();
  EXPECT_EQ(driver().portFault().error, ErrorCode::Gone);
  EXPECT_EQ(driver().portError(), "COM2 (" + (dir_ / "com2") + " -> " + pty_ + "): az eszköz eltűnt");

  // The simulator publishes a fresh pty under the same link after hanging up.
  sim.waitReady();
  EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok) << sim.log();
  EXPECT_EQ(driver().portError(), "");
}

TEST_F(SerialSimTest, SimulatorEndingMeansGoneNotATimeOut) {
  simtest::Simulator& sim = start({});
  attach();  // the holder is opened before the driver makes the port exclusive
  // Held open here, the pty's number cannot go to another program's new pty while the
  // driver reopens the link: the reopen meets the dying pty (EIO: gone) or its node
  // already removed (missing), nothing else.
  const int holder = open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  driver().port(1);
  driver().sebes(1);
  driver().format(3);
  driver().setmodem();
  ASSERT_EQ(driver().portError(), "");
  sim.stop(SIGKILL);
  device::Bank bank{};
  EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::NoPort);
  // Found gone at the first byte, the line is opened once more: its pty is missing now.
  ErrorCode e = driver().portFault().error;
  EXPECT_TRUE(e == ErrorCode::Gone || e == ErrorCode::Missing) << static_cast<int>(e);
  close(holder);
}

TEST_F(SerialSimTest, WaitingKeyStopsTheHandshakeOnTheRealLine) {
  start({"--fault", "silent"});
  keys_.press();
  keys_.press();
  device::Bank bank{};
  EXPECT_EQ(device::readExchange(driver(), bank), device::Outcome::UserBreak);
  EXPECT_TRUE(keys_.keyWaiting());
}
