// Steps of the PC's clock as the workers report them: one log line for the whole
// service, every other worker woken to re-plan, slewing and repeats left alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "common/temp_dir.h"
#include "service/clock_steps.h"

namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(ClockSteps, AStepIsLoggedOnceAndWakesEveryOtherWorker) {
  TempDir dir;
  std::FILE* file = std::fopen((dir / "log").c_str(), "w");
  service::Logger log(file, service::LogLevel::Info);
  service::ClockSteps steps(log);
  std::vector<int> woken(3, 0);
  std::vector<int> ids;
  for (size_t i = 0; i < 3; ++i) ids.push_back(steps.listen([&woken, i] { ++woken[i]; }));

  const int64_t base = 1'780'000'000 * kSecond;
  steps.noticed(base, ids[0]);            // the first look: nothing to compare with
  steps.noticed(base + 900'000, ids[1]);  // under a second: the clock slewing
  const int64_t back = base + 900'000 - 3600 * kSecond;
  steps.noticed(back, ids[0]);       // an hour back, seen by the first worker ...
  steps.noticed(back + 20, ids[1]);  // ... and then by the others: nothing new
  steps.noticed(back + 40, ids[2]);
  EXPECT_EQ(woken, (std::vector<int>{0, 1, 1}));

  steps.unlisten(ids[1]);
  steps.noticed(back + 2 * kSecond, ids[2]);  // two seconds ahead
  EXPECT_EQ(woken, (std::vector<int>{1, 1, 1}));

  std::fclose(file);
  EXPECT_EQ(dir.read("log"),
            "<4>lumvera: a gép órája 3600.0 s vissza ugrott: minden eszköz ütemezése újratervezve\n"
            "<4>lumvera: a gép órája 2.0 s előre ugrott: minden eszköz ütemezése újratervezve\n");
}

}  // namespace
