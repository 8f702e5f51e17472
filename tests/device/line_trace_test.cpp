// The line trace: every byte of an exchange in byte groups, with direction, exchange
// name and monotonic time, and the port's opening, settings and closing as notes.
#include "device/line_trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "common/temp_dir.h"
#include "device/protocol.h"
#include "fake_serial.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Answers a read with its frame, echoes a write request and acknowledges the frame.
struct SmallThermostat {
  Bytes frame = {0x45, 0x13, 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};
  bool silent = false;
  int uploadBytes = -1;  // >= 0 while receiving a frame
  void operator()(fake::Line& l, uint8_t b) {
    if (silent) return;
    if (uploadBytes >= 0) {
      if (++uploadBytes == device::kFrameSize) {
        l.arrive(device::kAcknowledge, 1'000);
        uploadBytes = -1;
      }
      return;
    }
    if (b == device::kReadRequest) {
      Bytes reply = {device::kReadAnswer};
      reply.insert(reply.end(), frame.begin(), frame.end());
      reply.push_back(device::checksum(frame.data()));
      l.arrive(reply, 1'000, 1'000);  // one character time apart at 9600 baud
    } else if (b == device::kWriteRequest) {
      l.arrive(device::kWriteRequest, 1'000);
      uploadBytes = 0;
    }
  }
};

class LineTraceTest : public DriverTest {
 protected:
  void attachTraced() {
    platform::Error err;
    trace_ =
        std::make_unique<device::LineTrace>(platform::AppendFile::open(dir_ / "trace", err), clock_, "lumvera test");
    attach(trace_.get());
    program(1, 4, 0);  // COM2, 9600 baud, 8N1
  }
  // The trace so far, each line without its time stamp (checked to be monotonic).
  std::vector<std::string> lines() {
    driver_.reset();
    trace_.reset();
    std::istringstream in(dir_.read("trace"));
    std::vector<std::string> out;
    std::string line;
    double last = 0;
    const std::regex stamped(R"(^(\d+)\.(\d{6}) (.*)$)");
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_match(line, m, stamped)) {
        double t = std::stod(m[1].str() + "." + m[2].str());
        EXPECT_GE(t, last) << line;
        last = t;
        out.push_back(m[3]);
      } else {
        out.push_back(line);
      }
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<device::LineTrace> trace_;
};

}  // namespace

TEST_F(LineTraceTest, ExchangesInByteGroups) {
  SmallThermostat thermostat;
  line_.device = std::ref(thermostat);
  attachTraced();
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  device::Upload u = device::uploadSettings(driver(), bank, settings);
  ASSERT_EQ(u.frame, device::Outcome::Ok);
  ASSERT_EQ(device::uploadClock(driver(), bank, 0x30, 0x12).frame, device::Outcome::Ok);

  std::vector<std::string> expected = {
      "# lumvera test, started 2024-09-19 10:05:07 local time, at 1.000000 monotonic",
      "# opened COM2 (com2)",
      "# line 9600 8N1",
      "tx read 0A",
      "rx read AA 45 13 06 30 22 00 52 56 4A 4E F0",
      "tx settings-upload 0C",
      "rx settings-upload 0C",
      "tx settings-upload FF FF 07 15 21 45 50 54 48 4C B8",
      "rx settings-upload 55",
      "tx clock-upload 0C",
      "rx clock-upload 0C",
      "tx clock-upload 30 12 FF FF FF FF FF FF FF FF 3A",
      "rx clock-upload 55",
      "# closed COM2 (com2)",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(LineTraceTest, ResentRequestsArePauseSeparatedGroups) {
  SmallThermostat thermostat;
  thermostat.silent = true;
  line_.device = std::ref(thermostat);
  attachTraced();
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Timeout);
  std::vector<std::string> l = lines();
  // The first request, one after each of the first 14 time-outs and one after a second
  // (at once after a time-out: one group of two); a pause of a bound between the others.
  ASSERT_GE(l.size(), 4u);
  int groups = 0, requests = 0;
  for (size_t i = 3; i + 1 < l.size(); ++i) {
    EXPECT_TRUE(l[i] == "tx read 0A" || l[i] == "tx read 0A 0A") << l[i];
    ++groups;
    requests += l[i] == "tx read 0A" ? 1 : 2;
  }
  EXPECT_EQ(requests, 16);
  EXPECT_GE(groups, 15);
}

TEST_F(LineTraceTest, RefusedPortIsNoted) {
  opener_.failWith = platform::ErrorCode::Busy;
  attachTraced();
  EXPECT_EQ(lines()[1], "# cannot open COM2 (com2): a portot más program használja");
}

// What the driver throws away unread (a late answer waiting before a request, a second
// echo before a frame) is in the trace as dropped, so the trace shows every byte.
TEST_F(LineTraceTest, BytesDroppedUnreadAreTracedAsDropped) {
  SmallThermostat thermostat;
  bool secondEcho = false;
  line_.device = [&](fake::Line& l, uint8_t b) {
    thermostat(l, b);
    if (b == device::kWriteRequest && secondEcho) l.arrive(device::kWriteRequest, 1'000);
  };
  attachTraced();
  line_.arrive({0x55, 0x41}, 0, 0);  // left over from before
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  secondEcho = true;
  const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  ASSERT_EQ(device::uploadSettings(driver(), bank, settings).frame, device::Outcome::Ok);
  const std::vector<std::string> l = lines();
  const std::vector<std::string> expected = {
      "dropped read 55 41",
      "tx read 0A",
      "rx read AA 45 13 06 30 22 00 52 56 4A 4E F0",
      "tx settings-upload 0C",
      "rx settings-upload 0C",
      "dropped settings-upload 0C",
      "tx settings-upload FF FF 07 15 21 45 50 54 48 4C B8",
      "rx settings-upload 55",
  };
  ASSERT_GE(l.size(), expected.size() + 3);
  EXPECT_EQ(std::vector<std::string>(l.begin() + 3, l.begin() + 3 + static_cast<long>(expected.size())), expected);
}

// A trace that cannot be written stops trying and tells it once.
TEST_F(LineTraceTest, AWriteErrorIsKeptAndToldOnce) {
  SmallThermostat thermostat;
  line_.device = std::ref(thermostat);
  platform::Error err;
  trace_ = std::make_unique<device::LineTrace>(platform::AppendFile::open("/dev/full", err), clock_, "lumvera test");
  ASSERT_EQ(err, platform::Error());
  attach(trace_.get());
  program(1, 4, 0);
  device::Bank bank{};
  ASSERT_EQ(device::readExchange(driver(), bank), device::Outcome::Ok);
  EXPECT_EQ(trace_->writeError(), platform::Error(platform::ErrorCode::Failed, ENOSPC));
  platform::Error told;
  EXPECT_TRUE(trace_->takeWriteWarning(told));
  EXPECT_EQ(told, trace_->writeError());
  EXPECT_FALSE(trace_->takeWriteWarning(told));
}
