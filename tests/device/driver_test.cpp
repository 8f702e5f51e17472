// The serial port driver against a scripted line, keyboard and clock.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "device/driver.h"
#include "fake_serial.h"

using platform::ErrorCode;
using platform::LineSettings;
using platform::Parity;

TEST(DriverTables, FormatIndexGivesLineControlAndLineSettings) {
  struct Case {
    int index;
    int lcr;
    int stopBits;
    Parity parity;
  } cases[] = {
      {0, 0x03, 1, Parity::None}, {1, 0x07, 2, Parity::None},  {2, 0x1B, 1, Parity::Even},
      {3, 0x1F, 2, Parity::Even}, {4, 0x0B, 1, Parity::Odd},   {5, 0x0F, 2, Parity::Odd},
      {6, 0x1B, 1, Parity::Even}, {-1, 0x1B, 1, Parity::Even}, {255, 0x1B, 1, Parity::Even},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(lineControlFor(c.index), c.lcr);
    LineSettings s = lineSettingsFor(lineControlFor(c.index), 2400);
    EXPECT_EQ(s, (LineSettings{2400, c.stopBits, c.parity}));
  }
}

TEST(DriverTables, SpeedsDivisorsAndPorts) {
  const int speeds[] = {600, 1200, 2400, 4800, 9600};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(baud[i][0], speeds[i]);
    EXPECT_EQ(baud[i][1], 115200 / speeds[i]);
  }
  EXPECT_EQ(baud[1][1] & 0xFF, 0x60);
  EXPECT_EQ(baud[1][1] >> 8, 0x00);
  EXPECT_EQ(ports[0], 0x3F8);
  EXPECT_EQ(ports[1], 0x2F8);
  EXPECT_EQ(ports[2], 0x3E8);
  EXPECT_EQ(ports[3], 0x2E8);
}

TEST(DriverTables, TicksFollowTheTimerRate) {
  EXPECT_EQ(ticksAt(0), 0);
  EXPECT_EQ(ticksAt(54'925), 0);  // just under one tick (54.925 ms)
  EXPECT_EQ(ticksAt(54'926), 1);
  EXPECT_EQ(ticksAt(1'000'000), 18);
  EXPECT_EQ(ticksAt(1'000'000'000), 18206);
  // Thirty years of uptime still counts right.
  int64_t thirtyYears = 30LL * 365 * 86400 * 1'000'000;
  EXPECT_EQ(ticksAt(thirtyYears), static_cast<int64_t>(30.0L * 365 * 86400 * 18.2065L));
}

TEST(DriverTables, CharacterBits) {
  EXPECT_EQ(characterBits({600, 1, Parity::None}), 10);
  EXPECT_EQ(characterBits({600, 2, Parity::Even}), 12);
}

TEST_F(DriverTest, SetmodemProgramsSpeedAndFormatOfTheSelectedPort) {
  program(1, 1, 6);
  ASSERT_EQ(opener_.opened, std::vector<int>{1});
  EXPECT_EQ(line_.configured.back(), (LineSettings{1200, 1, Parity::Even}));
  EXPECT_EQ(driver().RS_base, 0x2F8);
  EXPECT_EQ(driver().portError(), "");

  // Same port again: reprogrammed, not reopened.
  program(1, 4, 1);
  EXPECT_EQ(opener_.opened, std::vector<int>{1});
  EXPECT_EQ(line_.configured.back(), (LineSettings{9600, 2, Parity::None}));

  // Another port: reopened.
  program(3, 4, 1);
  EXPECT_EQ(opener_.opened, (std::vector<int>{1, 3}));
}

TEST_F(DriverTest, OutOfRangePortAndSpeedKeepThePreviousSetting) {
  program(2, 3, 0);
  driver().port(4);
  driver().port(-1);
  EXPECT_EQ(driver().RS_base, 0x3E8);
  driver().sebes(5);
  driver().setmodem();
  EXPECT_EQ(line_.configured.back().baud, 4800);
  driver().RS_sebes = -3;  // as the configuration file may put it
  driver().setmodem();
  EXPECT_EQ(line_.configured.back().baud, 4800);
  EXPECT_EQ(opener_.opened, std::vector<int>{2});
}

TEST_F(DriverTest, AnswerToTheFirstSendEndsTheHandshakeAtOnce) {
  program();
  line_.device = [](fake::Line& l, uint8_t b) {
    if (b == 0x0A) l.arrive(0xAA);
  };
  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  EXPECT_EQ(line_.sentBytes(), std::vector<uint8_t>{0x0A});
}

TEST_F(DriverTest, StaleInputIsDroppedBeforeTheHandshake) {
  program();
  line_.arrive(0xAA);  // left over from an earlier exchange
  int64_t start = now();
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_TIMEOUT);
  EXPECT_EQ(line_.flushes, 1);
  EXPECT_GT(now(), start);
}

TEST_F(DriverTest, SilentDeviceGivesUpAtTheFifteenthTimeOut) {
  program();
  int64_t start = now();
  EXPECT_EQ(driver().sync(0x0C, 0x0C), COM_TIMEOUT);
  // Sends grouped by the instant they went out: the first, one after each of the 14
  // time-outs, and a tick-driven one joining a time-out resend once 19 ticks passed.
  std::map<int64_t, int> perInstant;
  for (const fake::Sent& s : line_.sent) {
    EXPECT_EQ(s.byte, 0x0C);
    ++perInstant[s.atUs];
  }
  EXPECT_EQ(perInstant.size(), 15u);
  int doubles = 0;  // about 1.5 s pass: one tick-driven resend
  for (auto [at, n] : perInstant) {
    if (n == 2) {
      ++doubles;
      EXPECT_GE(ticksAt(at) - ticksAt(start), 19);
    }
  }
  EXPECT_EQ(doubles, 1);
  // The count is last looked at when the last byte went out.
  EXPECT_EQ(doubles, (ticksAt(line_.sent.back().atUs) - ticksAt(start)) / 19);
  EXPECT_EQ(line_.sent.size(), 15u + static_cast<size_t>(doubles));
  EXPECT_EQ(keys_.discarded(), 0);
}

TEST_F(DriverTest, UnexpectedBytesNeitherTimeOutNorResend) {
  program();
  // Garbage every 50 ms for 0.9 s (under 19 ticks), then the answer.
  std::vector<uint8_t> garbage(18, 0x13);
  line_.device = [&](fake::Line& l, uint8_t) {
    if (l.sent.size() == 1) {
      l.arrive(garbage, 50'000, 50'000);
      l.arrive(0xAA, 50'000 * 19);
    }
  };
  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  EXPECT_EQ(line_.sent.size(), 1u);
}

TEST_F(DriverTest, SteadyGarbageResendsOncePerNineteenTicks) {
  program();
  std::vector<uint8_t> garbage(26, 0x13);  // every 50 ms for 1.3 s, within the handshake's bound
  line_.device = [&](fake::Line& l, uint8_t) {
    if (l.sent.size() == 1) {
      l.arrive(garbage, 50'000, 50'000);
      l.arrive(0xAA, 50'000 * 27);
    }
  };
  int64_t start = now();
  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  ASSERT_EQ(line_.sent.size(), 2u);
  int64_t tick = ticksAt(line_.sent[1].atUs) - ticksAt(start);
  EXPECT_GE(tick, 19);
  EXPECT_LE(tick, 20);
}

// A line that always has a byte waiting (a babbling device, a broken cable): a key
// still ends the handshake, and without one it gives up within its own time-out,
// resending as the ticks pass all the while.
TEST_F(DriverTest, AFloodOfBytesEndsByAKeyOrByTheHandshakesTimeOut) {
  program();
  line_.floodUntilUs = now() + 60'000'000;  // far longer than any handshake
  int64_t start = now();
  keys_.pressAt(start + 300'000);
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_USER_BREAK);
  EXPECT_LE(now(), start + 300'000 + kReceiveBoundUs);
  EXPECT_EQ(keys_.waiting(), 1);  // the key stays for the box that follows

  keys_.reset();
  line_.sent.clear();
  start = now();
  const int64_t timeOut = kSyncTimeouts * kReceiveBoundUs;  // the 15 receive bounds of a silent line
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_TIMEOUT);
  EXPECT_GE(now(), start + timeOut);
  EXPECT_LE(now(), start + timeOut + kReceiveBoundUs);
  EXPECT_GE(line_.sent.size(), 2u) << "the tick-driven resend keeps going";
}

TEST_F(DriverTest, CountCarriesOverIntoTheNextHandshake) {
  program();
  auto garbageThenAnswer = [](fake::Line& l, uint8_t) {
    if (l.sent.size() == 1) {
      l.arrive(0x13, 60'000);  // past at least one tick
      l.arrive(0xAA, 90'000);
    }
  };
  line_.device = garbageThenAnswer;
  driver().count = 18;
  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  EXPECT_EQ(line_.sent.size(), 2u) << "the first tick already passed 18";
  EXPECT_LT(driver().count, 18);

  line_.sent.clear();
  driver().count = 0;
  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  EXPECT_EQ(line_.sent.size(), 1u);
}

TEST_F(DriverTest, WaitingKeyStopsTheHandshakeAtOnceAndStaysUnread) {
  program();
  keys_.pressNow();
  int64_t start = now();
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_USER_BREAK);
  EXPECT_EQ(now(), start);
  EXPECT_EQ(line_.sentBytes(), std::vector<uint8_t>{0x0A});
  EXPECT_EQ(keys_.waiting(), 1);
}

TEST_F(DriverTest, KeyDuringTheHandshakeStopsItWhenPressed) {
  program();
  keys_.pressAt(now() + 250'000);
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_USER_BREAK);
  EXPECT_EQ(now(), keys_.nextPressAfter(0));  // woke at the key, not at a bound
  EXPECT_EQ(keys_.waiting(), 1);
}

TEST_F(DriverTest, ReceivedByteWinsOverAWaitingKey) {
  program();
  line_.arrive(0x42);
  keys_.pressNow();
  EXPECT_EQ(driver().rsin(), 0x42);
  EXPECT_EQ(driver().rsin(), COM_USER_BREAK);
  EXPECT_EQ(keys_.waiting(), 1);
}

TEST_F(DriverTest, ReceiveGivesUpAfterItsBound) {
  program();
  int64_t start = now();
  EXPECT_EQ(driver().rsin(), COM_TIMEOUT);
  EXPECT_EQ(now() - start, kReceiveBoundUs);
}

TEST_F(DriverTest, ReceiveBoundStartsWhenOurBytesHaveLeftTheWire) {
  program(1, 0, 3);  // 600 baud, 8E2: 20 ms a character
  line_.device = [](fake::Line& l, uint8_t) {
    if (l.sent.size() == 11) l.arrive(0x55, 11 * 20'000 + 30'000);
  };
  int64_t start = now();
  for (int i = 0; i < 11; ++i) driver().rsout(i);
  EXPECT_EQ(driver().rsin(), 0x55);
  EXPECT_EQ(driver().rsin(), COM_TIMEOUT);
  EXPECT_EQ(now() - start, 11 * 20'000 + 30'000 + kReceiveBoundUs);
}

TEST_F(DriverTest, StuckTransmitterDropsTheByte) {
  program();
  line_.transmitterStuck = true;
  int64_t start = now();
  EXPECT_EQ(driver().rsout(0x0A), 1);
  EXPECT_EQ(now() - start, kTransmitBoundUs);
  EXPECT_TRUE(line_.sent.empty());
  line_.transmitterStuck = false;
  EXPECT_EQ(driver().rsout(0x1234), 0);
  EXPECT_EQ(line_.sentBytes(), std::vector<uint8_t>{0x34});
}

TEST_F(DriverTest, PortThatCannotBeOpenedFailsTheHandshakeAtOnce) {
  opener_.failWith = ErrorCode::Busy;
  program(1, 1, 3);
  EXPECT_EQ(driver().portFault().error, ErrorCode::Busy);
  EXPECT_EQ(driver().portError(), "COM2 (com2): a portot más program használja");
  int64_t start = now();
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_NOPORT);
  EXPECT_EQ(now(), start);
  EXPECT_EQ(driver().rsin(), COM_NOPORT);
  EXPECT_EQ(driver().rsout(0x0A), 1);

  // Each handshake tries again; once the port opens it works with the programmed line.
  opener_.failWith = ErrorCode::None;
  line_.device = [](fake::Line& l, uint8_t b) {
    if (b == 0x0A) l.arrive(0xAA);
  };
  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  EXPECT_EQ(opener_.opened, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(line_.configured.back(), (LineSettings{1200, 2, Parity::Even}));
  EXPECT_EQ(driver().portError(), "");
}

TEST_F(DriverTest, ReleaseClosesTheLineAndTheNextHandshakeReopensItAsProgrammed) {
  line_.device = [](fake::Line& l, uint8_t b) {
    if (b == 0x0A) l.arrive(0xAA);
  };
  program(2, 1, 3);  // COM3, 1200 baud, 8E2
  ASSERT_EQ(driver().sync(0x0A, 0xAA), 0);
  driver().release();
  EXPECT_FALSE(driver().portFault());
  EXPECT_EQ(driver().portError(), "");
  EXPECT_EQ(driver().rsin(), COM_NOPORT);  // nothing between release and the next handshake
  EXPECT_EQ(driver().rsout(0x0A), 1);
  EXPECT_EQ(opener_.opened, std::vector<int>{2});

  EXPECT_EQ(driver().sync(0x0A, 0xAA), 0);
  EXPECT_EQ(opener_.opened, (std::vector<int>{2, 2}));
  EXPECT_EQ(line_.configured.back(), (LineSettings{1200, 2, Parity::Even}));

  // Released before anything was selected, it still has no port.
  attach();
  driver().release();
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_NOPORT);
  EXPECT_EQ(driver().portFault().error, ErrorCode::NotSelected);
}

TEST_F(DriverTest, NothingSelectedMeansNoPort) {
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_NOPORT);
  EXPECT_EQ(driver().portFault().error, ErrorCode::NotSelected);
  driver().setmodem();  // no port() yet
  EXPECT_EQ(driver().sync(0x0A, 0xAA), COM_NOPORT);
  EXPECT_EQ(driver().portFault().error, ErrorCode::NotSelected);
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(DriverTest, LineGoneMidReceiveIsReportedAndReopenedAtTheNextHandshake) {
  program();
  line_.goneAtUs = now() + 30'000;
  EXPECT_EQ(driver().rsin(), COM_NOPORT);
  EXPECT_EQ(driver().portFault().error, ErrorCode::Gone);
  EXPECT_EQ(driver().portError(), "COM2 (com2): az eszköz eltűnt");

  line_.goneAtUs = -1;
  line_.device = [](fake::Line& l, uint8_t b) {
    if (b == 0x0C) l.arrive(0x0C);
  };
  EXPECT_EQ(driver().sync(0x0C, 0x0C), 0);
  EXPECT_EQ(opener_.opened, (std::vector<int>{1, 1}));
}

TEST_F(DriverTest, DiscardKeyTakesOneKey) {
  keys_.pressNow();
  keys_.pressNow();
  EXPECT_TRUE(driver().discardKey());
  EXPECT_EQ(keys_.waiting(), 1);
}
