// The device exchanges byte for byte against a scripted thermostat on the fake line.
#include "device/protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_serial.h"

using device::Bank;
using device::Outcome;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int64_t kByteGapUs = 1'000;

// Plays the thermostat: answers 0x0A with 0xAA and the frame, echoes 0x0C and then
// acknowledges an uploaded frame. The fields change what it does wrong.
struct Thermostat {
  Bytes frame = {0x45, 0x13, 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};
  bool silent = false;
  int frameBytesSent = 10;         // fewer: the frame breaks off
  int checksumDelta = 0;           // added to the checksum it sends
  int ack = device::kAcknowledge;  // -1: none
  Bytes upload;                    // what came after the echo
  int64_t echoAtUs = -1;
  int64_t gapUs = kByteGapUs;  // between the bytes of its answer
  bool receiving = false;

  void operator()(fake::Line& l, uint8_t b) {
    if (silent) return;
    if (receiving) {
      upload.push_back(b);
      if (upload.size() == device::kFrameSize && ack >= 0) l.arrive(static_cast<uint8_t>(ack), kByteGapUs);
      return;
    }
    if (b == device::kReadRequest) {
      Bytes reply = {device::kReadAnswer};
      reply.insert(reply.end(), frame.begin(), frame.begin() + frameBytesSent);
      if (frameBytesSent == 10) reply.push_back(static_cast<uint8_t>(device::checksum(frame.data()) + checksumDelta));
      l.arrive(reply, kByteGapUs, gapUs);
    } else if (b == device::kWriteRequest) {
      l.arrive(device::kWriteRequest, kByteGapUs);
      echoAtUs = l.sent.back().atUs + kByteGapUs;
      receiving = true;
    }
  }
};

class ProtocolTest : public DriverTest {
 protected:
  // Also run again by table tests between cases.
  void SetUp() override {
    DriverTest::SetUp();
    dev_ = Thermostat{};
    program(1, 4, 0);
    line_.device = [this](fake::Line& l, uint8_t b) { dev_(l, b); };
    bank_.fill(0xEE);
  }
  Thermostat dev_;
  Bank bank_;
};

}  // namespace

TEST(Frame, ChecksumIsTheSumOfTenBytesModulo256) {
  Bank b{};
  EXPECT_EQ(device::checksum(b), 0);
  b = {0x30, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0x77, 0x77, 0x77};
  EXPECT_EQ(device::checksum(b), 0x3A);  // bytes 10..13 do not count
}

TEST_F(ProtocolTest, ReadExchangeFillsTheBank) {
  EXPECT_EQ(device::readExchange(driver(), bank_), Outcome::Ok);
  EXPECT_EQ(line_.sentBytes(), Bytes{0x0A});
  EXPECT_EQ(Bytes(bank_.begin(), bank_.begin() + 10), dev_.frame);
  EXPECT_EQ(bank_[10], 0xEE);
}

TEST_F(ProtocolTest, AFrameIsTakenWithOneWaitForItsRestAndSentInOneWrite) {
  struct Case {
    const char* name;
    int64_t gapUs;
    size_t gathers;
  } cases[] = {
      {"at the pace of the line (9600 8N1)", 1'042, 1},
      {"all at once (a network line's batch)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dev_.gapUs = c.gapUs;
    EXPECT_EQ(device::readExchange(driver(), bank_), Outcome::Ok);
    EXPECT_EQ(Bytes(bank_.begin(), bank_.begin() + 10), dev_.frame);
    EXPECT_EQ(line_.gathers.size(), c.gathers);
    // The answer's first byte, then the frame: a read before each wait, one after it.
    EXPECT_LE(line_.readCalls, 6);
  }
  SetUp();
  ASSERT_EQ(device::uploadClock(driver(), bank_, 0x30, 0x12).frame, Outcome::Ok);
  EXPECT_EQ(line_.writeCalls, 2);  // the request, then the whole frame
}

TEST_F(ProtocolTest, ReadExchangeFailures) {
  struct Case {
    const char* name;
    void (*setup)(Thermostat&, fake::Keys&, int64_t now);
    Outcome outcome;
  } cases[] = {
      {"bad checksum", [](Thermostat& t, fake::Keys&, int64_t) { t.checksumDelta = 1; }, Outcome::TransferError},
      {"frame breaks off", [](Thermostat& t, fake::Keys&, int64_t) { t.frameBytesSent = 6; }, Outcome::TransferError},
      {"checksum missing", [](Thermostat& t, fake::Keys&, int64_t) { t.frameBytesSent = 9; }, Outcome::TransferError},
      // The key comes during the data bytes: it must not be taken in as 0x00.
      {"key during the frame",
       [](Thermostat& t, fake::Keys& k, int64_t now) {
         t.frameBytesSent = 4;
         k.pressAt(now + 20 * kByteGapUs);
       },
       Outcome::TransferError},
      {"silent device", [](Thermostat& t, fake::Keys&, int64_t) { t.silent = true; }, Outcome::Timeout},
      {"two keys waiting",
       [](Thermostat&, fake::Keys& k, int64_t now) {
         k.pressAt(now);
         k.pressAt(now);
       },
       Outcome::UserBreak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup(dev_, keys_, now());
    EXPECT_EQ(device::readExchange(driver(), bank_), c.outcome);
  }
}

TEST_F(ProtocolTest, ReadExchangeDropsOneWaitingKeyFirst) {
  keys_.pressNow();
  EXPECT_EQ(device::readExchange(driver(), bank_), Outcome::Ok);
  EXPECT_EQ(keys_.discarded(), 1);
}

TEST_F(ProtocolTest, FrameBytesFakedByATimeOutOrKeyAreNeverTakenOver) {
  // A frame whose last byte and checksum the old rule would have made up as 0x01
  // (a time-out) and accepted: here it fails.
  dev_.frame = {0x45, 0x13, 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x01};
  dev_.frameBytesSent = 9;
  line_.device = [this](fake::Line& l, uint8_t b) {
    dev_(l, b);
    // The tenth byte is missing; the checksum comes after the receive bound.
    if (b == device::kReadRequest) l.arrive(device::checksum(dev_.frame.data()), 150'000);
  };
  EXPECT_EQ(device::readExchange(driver(), bank_), Outcome::TransferError);
}

TEST_F(ProtocolTest, SettingsUploadSendsFFFFTheSettingsAndTheirSum) {
  const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  device::Upload u = device::uploadSettings(driver(), bank_, settings);
  EXPECT_EQ(u.handshake, Outcome::Ok);
  EXPECT_EQ(u.frame, Outcome::Ok);
  Bytes frame = {0xFF, 0xFF, 0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  unsigned sum = 0;
  for (uint8_t b : frame) sum += b;
  frame.push_back(static_cast<uint8_t>(sum));
  EXPECT_EQ(dev_.upload, frame);
  EXPECT_EQ(line_.sentBytes()[0], 0x0C);
  // 20 ms after the echo the frame goes out; 20 ms after it the acknowledgement is read.
  EXPECT_EQ(line_.pauses, (std::vector<int64_t>{20'000, 20'000}));
  EXPECT_EQ(line_.sent[1].atUs - dev_.echoAtUs, 20'000);
}

TEST_F(ProtocolTest, SettingsUploadToASilentDeviceStillSendsTheFrame) {
  dev_.silent = true;
  const uint8_t settings[8] = {};
  device::Upload u = device::uploadSettings(driver(), bank_, settings);
  EXPECT_EQ(u.handshake, Outcome::Timeout);
  EXPECT_EQ(u.frame, Outcome::TransferError);
  Bytes sent = line_.sentBytes();
  ASSERT_GE(sent.size(), 11u);
  EXPECT_EQ(Bytes(sent.end() - 11, sent.end()), (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE}));
}

TEST_F(ProtocolTest, ClockUploadAtHalfPastTwelve) {
  device::Upload u = device::uploadClock(driver(), bank_, 0x30, 0x12);
  EXPECT_EQ(u.handshake, Outcome::Ok);
  EXPECT_EQ(u.frame, Outcome::Ok);
  EXPECT_EQ(dev_.upload, (Bytes{0x30, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3A}));
  // At once after the echo; only the pause before the acknowledgement.
  EXPECT_EQ(line_.sent[1].atUs, dev_.echoAtUs);
  EXPECT_EQ(line_.pauses, std::vector<int64_t>{20'000});
}

TEST_F(ProtocolTest, ClockUploadWithoutHandshakeSendsNoFrame) {
  dev_.silent = true;
  device::Upload u = device::uploadClock(driver(), bank_, 0x30, 0x12);
  EXPECT_EQ(u.handshake, Outcome::Timeout);
  EXPECT_FALSE(u.frame.has_value());
  for (uint8_t b : line_.sentBytes()) EXPECT_EQ(b, 0x0C);
}

TEST_F(ProtocolTest, ClockFrameWaitsForItsMomentOrIsNotSentAtAll) {
  // The hook runs after the echo and before the first frame byte.
  int64_t hookAtUs = -1;
  device::Upload u = device::uploadClock(driver(), bank_, 0x30, 0x12, [&] {
    hookAtUs = now();
    EXPECT_EQ(line_.sentBytes(), Bytes{0x0C});
    return true;
  });
  EXPECT_EQ(u.frame, Outcome::Ok);
  EXPECT_EQ(hookAtUs, dev_.echoAtUs);
  EXPECT_EQ(dev_.upload.size(), 11u);

  SetUp();
  u = device::uploadClock(driver(), bank_, 0x30, 0x12, [] { return false; });
  EXPECT_EQ(u.handshake, Outcome::Ok);
  EXPECT_FALSE(u.frame.has_value());
  EXPECT_TRUE(dev_.upload.empty());
}

TEST_F(ProtocolTest, UploadWithoutTheRightAcknowledgementFails) {
  for (int ack : {-1, 0xAA, 0x54}) {
    SCOPED_TRACE(ack);
    SetUp();
    dev_.ack = ack;
    EXPECT_EQ(device::uploadClock(driver(), bank_, 0x30, 0x12).frame, Outcome::TransferError);
  }
}

TEST_F(ProtocolTest, KeyStopsAnUploadHandshakeAndStaysWaiting) {
  keys_.pressNow();
  device::Upload u = device::uploadClock(driver(), bank_, 0x30, 0x12);
  EXPECT_EQ(u.handshake, Outcome::UserBreak);
  EXPECT_EQ(keys_.waiting(), 1);
}

TEST_F(ProtocolTest, MissingPortIsReportedWithoutWaiting) {
  opener_.failWith = platform::ErrorCode::Missing;
  program(2, 4, 0);
  int64_t start = now();
  EXPECT_EQ(device::readExchange(driver(), bank_), Outcome::NoPort);
  const uint8_t settings[8] = {};
  device::Upload u = device::uploadSettings(driver(), bank_, settings);
  EXPECT_EQ(u.handshake, Outcome::NoPort);
  EXPECT_EQ(u.frame, Outcome::NoPort);
  EXPECT_EQ(now(), start);
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_EQ(driver().portError(), "COM3 (com3): a port nem létezik");
}

TEST_F(ProtocolTest, LineGoneDuringTheFrameIsNoPort) {
  line_.device = [this](fake::Line& l, uint8_t b) {
    dev_.frameBytesSent = 5;
    dev_(l, b);
    l.goneAtUs = l.sent.back().atUs + 10 * kByteGapUs;
  };
  EXPECT_EQ(device::readExchange(driver(), bank_), Outcome::NoPort);
  EXPECT_EQ(driver().portFault().error, platform::ErrorCode::Gone);
}
