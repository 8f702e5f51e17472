// A device's state as the JSON object the bridge publishes.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "report/readings.h"
#include "service/state_json.h"

namespace {

// The expected texts hold Budapest local times, so the zone is set for each test instead of taken
// from the machine.
class StateJsonTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a system without this zone's data
  // reports that and not a row of wrong times.
  void SetUp() override { ASSERT_TRUE(platform::useTimeZone("Europe/Budapest")); }
  void TearDown() override { platform::useTimeZone(""); }
};

TEST_F(StateJsonTest, LocalTimesCarryTheirOffset) {
  // 2026-03-29 00:59:59 and 01:00:00 UTC: the last second of winter time, the first of summer time.
  EXPECT_EQ(platform::isoLocalTime(1774745999'000'000LL), "2026-03-29T01:59:59+01:00");
  // The half second is dropped, not rounded. One second after 01:59:59 comes 03:00:00, as the
  // local clock skips the hour between.
  EXPECT_EQ(platform::isoLocalTime(1774746000'500'000LL), "2026-03-29T03:00:00+02:00");
}

TEST_F(StateJsonTest, ReadObjectThenTheServicesKnowledge) {
  service::DeviceSnapshot s;
  s.id = "kazan";
  // A device not read yet has no settings in its object, but the service's own keys are all there,
  // null where nothing is known. Comparing the text fixes their order as well.
  EXPECT_EQ(
      report::jsonLine(service::stateObject(s)),
      R"({"status": "unknown", "reason": null, "polled_at": null, "clock_offset_seconds": null, "last_change": null})");

  s.status = service::DeviceStatus::Ok;
  s.values = service::DeviceValues{{0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E}, {0x12, 0x30}};
  s.polledAtUs = 1774746000'500'000LL;
  s.clockOffset = service::OffsetBound{-2'140'000, 4'960'000};
  s.lastChange = service::DeviceChange{service::DeviceChange::Kind::ClockSet, 1774746000'000'000LL,
                                       "óra beállítva: 02:59 -> 03:00"};
  nlohmann::ordered_json o = service::stateObject(s);
  // The expected part is built by the report's own function, so the two outputs are held to the
  // same keys and values without listing them here.
  nlohmann::ordered_json read = report::settingsObject(s.values->settings, s.values->clock);
  // The read object comes first, key for key.
  auto it = o.begin();
  // The loop ends with the read object's last key; what the service adds may follow. Only an
  // ordered object makes this comparison of positions meaningful, as a plain one would sort its
  // keys.
  for (auto r = read.begin(); r != read.end(); ++r, ++it) {
    EXPECT_EQ(it.key(), r.key());
    EXPECT_EQ(it.value(), r.value());
  }
  EXPECT_EQ(o["status"], "ok");
  EXPECT_EQ(o["polled_at"], "2026-03-29T03:00:00+02:00");
  // Microseconds become seconds rounded to a tenth: -2'140'000 gives -2.1 and 4'960'000 gives 5.0,
  // where cutting off would give 4.9.
  EXPECT_EQ(o["clock_offset_seconds"], nlohmann::ordered_json({-2.1, 5.0}));
  EXPECT_EQ(o["last_change"]["kind"], "clock-set");
  EXPECT_EQ(o["last_change"]["at"], "2026-03-29T03:00:00+02:00");
  EXPECT_EQ(o["last_change"]["text"], "óra beállítva: 02:59 -> 03:00");

  s.status = service::DeviceStatus::Busy;
  s.reason = "COM2 (com2): a portot más program használja (PID 4242)";
  EXPECT_EQ(service::stateObject(s)["reason"], s.reason);
  EXPECT_EQ(service::stateObject(s)["status"], "busy");
}

}  // namespace
