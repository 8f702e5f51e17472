// The service against a simulator whose clock runs fast: corrected once proven half the
// tolerance off, before the drift takes it past the whole of it.
#include "service_fixture.h"

namespace servicetest {
namespace {

TEST_F(ServiceTest, ADriftingClockIsCorrectedBeforeItPassesTheTolerance) {
  // 20 ms a second fast from the PC's time: half of 3 s off after 75 s, all of it after 150 s.
  const int64_t from = platform::realTimeUs();
  startSimulator("dev", {"--clock-offset", "0", "--clock-drift", "20000"});
  startService(device("dev", link("dev"), "poll_seconds = 5\nclock_tolerance_seconds = 3\n"));
  ASSERT_TRUE(recorder_.waitFor(
      "dev",
      [](const auto& v) {
        return !v.empty() && v.back().lastChange && v.back().lastChange->kind == service::DeviceChange::Kind::ClockSet;
      },
      200))
      << logText();
  const int64_t setAfter = recorder_.of("dev").back().lastChange->atUs - from;
  EXPECT_GT(setAfter, 60 * kSecond) << "not before a probe can prove it half off";
  EXPECT_LT(setAfter, 150 * kSecond) << "before it is off by the whole tolerance";
  service_->stop();
}

}  // namespace
}  // namespace servicetest
