// A reload while a leaving device's exchange is still under way: the devices it does not
// change stay reachable, and the configuration readable, all the while.
#include <atomic>
#include <thread>

#include "service_fixture.h"

namespace servicetest {
namespace {

TEST_F(ServiceTest, AReloadKeepsTheUnchangedDevicesReachableWhileTheOthersStop) {
  startSimulator("a");
  // Every answer late, so that b's worker is inside a long exchange when the reload comes.
  startSimulator("b", {"--fault", "slow", "--slow-ms", "700"});
  const std::string a = device("a", link("a"), "poll_seconds = 5\nclock = \"off\"\n");
  startService(a + device("b", link("b"), "poll_seconds = 5\nclock = \"off\"\n"));
  ASSERT_TRUE(recorder_.waitForStatus("a", service::DeviceStatus::Ok));
  for (int i = 0; i < 3000 && sim("b").log().find("rx 0") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(sim("b").log().find("rx 0"), std::string::npos);

  std::atomic<bool> reloaded{false};
  std::atomic<int> answered{0};
  int looks = 0, missing = 0, refused = 0;
  std::thread probe([&] {
    while (!reloaded) {
      ++looks;
      if (!service_->snapshot("a")) ++missing;
      const auto all = service_->snapshots();
      if (std::none_of(all.begin(), all.end(), [](const auto& s) { return s.id == "a"; })) ++missing;
      if (service_->config().devices.size() != 2) ++missing;  // the old file or the new, whole
      if (looks % 200 == 0 && !service_->submit("a", {service::DeviceCommand::Kind::ReadNow, {}},
                                                [&answered](const service::CommandResult&) { ++answered; }))
        ++refused;
    }
  });
  dir_.write("lumvera.toml", a + device("b", link("b"), "poll_seconds = 6\nclock = \"off\"\n"));
  service::ConfigResult r = service::loadConfig(dir_ / "lumvera.toml");
  ASSERT_TRUE(r.config) << r.error;
  service_->reconfigure(std::move(*r.config));
  reloaded = true;
  probe.join();
  EXPECT_GT(looks, 0);
  EXPECT_EQ(missing, 0) << "of " << looks << " looks";
  EXPECT_EQ(refused, 0);
  ASSERT_EQ(service_->snapshots().size(), 2u);
  EXPECT_EQ(service_->snapshots()[1].id, "b") << "the file's order";
}

}  // namespace
}  // namespace servicetest
