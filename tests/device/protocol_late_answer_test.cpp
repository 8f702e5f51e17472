// Bytes that reach the PC before an uploaded frame has gone out (a late echo and
// acknowledgement of an earlier request, or a second echo of a resent request) never
// count as the acknowledgement of the frame.
#include <gtest/gtest.h>

#include <vector>

#include "device/protocol.h"
#include "fake_serial.h"

using device::Outcome;

namespace {

constexpr int64_t kGapUs = 1'000;

struct Case {
  const char* what;
  std::vector<uint8_t> afterRequest;  // what comes back at once on each 0x0C
  bool acksFrame;                     // acknowledges the frame once it has all of it
  Outcome expected;
};

class LateAnswerTest : public DriverTest {
 protected:
  void play(const Case& c) {
    SetUp();
    program(1, 4, 0);
    receiving_ = false;
    frame_ = 0;
    line_.device = [this, &c](fake::Line& l, uint8_t b) {
      if (receiving_) {
        if (++frame_ == device::kFrameSize && c.acksFrame) l.arrive(device::kAcknowledge, kGapUs);
        return;
      }
      if (b != device::kWriteRequest) return;
      for (uint8_t a : c.afterRequest) l.arrive(a, kGapUs);
      receiving_ = c.acksFrame;
    };
  }
  bool receiving_ = false;
  int frame_ = 0;
};

const Case kCases[] = {
    {"stale echo and acknowledgement, frame ignored", {0x0C, 0x55}, false, Outcome::TransferError},
    {"echo twice, frame acknowledged", {0x0C, 0x0C}, true, Outcome::Ok},
};

}  // namespace

TEST_F(LateAnswerTest, OnlyAnAnswerAfterTheFrameAcknowledgesIt) {
  device::Bank bank{};
  const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    play(c);
    device::Upload clock = device::uploadClock(driver(), bank, 0x30, 0x12);
    EXPECT_EQ(clock.handshake, Outcome::Ok);
    EXPECT_EQ(clock.frame, c.expected) << "clock upload";
    play(c);
    device::Upload upload = device::uploadSettings(driver(), bank, settings);
    EXPECT_EQ(upload.handshake, Outcome::Ok);
    EXPECT_EQ(upload.frame, c.expected) << "settings upload";
  }
}
