// The process's time zone: a configured name, or the one it was started with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"

namespace {

TEST(TimeZone, NoNameGivesBackTheZoneTheProcessWasStartedWith) {
  // Set before the process's first change of zone, as the service's environment is.
  setenv("TZ", "Asia/Tokyo", 1);
  ASSERT_TRUE(platform::useTimeZone("Europe/Budapest"));
  EXPECT_EQ(platform::isoLocalTime(0), "1970-01-01T01:00:00+01:00");
  ASSERT_TRUE(platform::useTimeZone(""));
  EXPECT_EQ(platform::isoLocalTime(0), "1970-01-01T09:00:00+09:00");
  EXPECT_FALSE(platform::useTimeZone("Asia/Atlantis"));
  EXPECT_EQ(platform::isoLocalTime(0), "1970-01-01T09:00:00+09:00") << "an unknown name changes nothing";
}

}  // namespace
