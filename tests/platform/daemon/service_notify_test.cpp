// The service manager's side of the notifications: a datagram socket of the test's own,
// named to the notifier through NOTIFY_SOCKET as systemd does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "common/temp_dir.h"
#include "local-servers/manager_socket.h"
#include "platform/daemon/service_notify.h"

namespace {

// The environment a manager gives its service, put back as it was afterwards.
class ManagerEnvironment {
 public:
  ManagerEnvironment(const std::string& socket, const std::optional<std::string>& watchdogUs,
                     const std::optional<std::string>& watchdogPid) {
    set("NOTIFY_SOCKET", socket);
    set("WATCHDOG_USEC", watchdogUs);
    set("WATCHDOG_PID", watchdogPid);
  }
  ~ManagerEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ServiceNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager_.valid()) << path_; }

  // The next datagram, or "" when none comes within the bound.
  std::string received(int timeoutMs = 10'000) { return manager_.next(timeoutMs); }

  TempDir dir_;
  std::string path_ = dir_ / "notify";
  local::ManagerSocket manager_{path_};
};

TEST_F(ServiceNotifyTest, ReadyAliveStatusAndStoppingReachTheManager) {
  ManagerEnvironment env(path_, "30000000", std::to_string(getpid()));
  platform::ServiceNotifier n;
  EXPECT_TRUE(n.listening());
  EXPECT_EQ(n.watchdogUs(), 30'000'000);

  n.ready("3 devices: 3 unknown");
  EXPECT_EQ(received(), "READY=1\nSTATUS=3 devices: 3 unknown");
  n.alive();
  EXPECT_EQ(received(), "WATCHDOG=1");
  // The same status twice is sent once; a line break cannot start another assignment.
  n.status("3 devices: 3 unknown");
  n.status("3 devices: 2 ok,\n1 silent");
  EXPECT_EQ(received(), "STATUS=3 devices: 2 ok, 1 silent");
  n.stopping();
  EXPECT_EQ(received(), "STOPPING=1");
}

TEST_F(ServiceNotifyTest, WatchdogOnlyWhenAskedOfThisProcess) {
  struct Case {
    std::optional<std::string> usec, pid;
    int64_t watchdogUs;
  } cases[] = {
      {std::nullopt, std::nullopt, 0},
      {"5000000", std::nullopt, 5'000'000},
      {"5000000", std::to_string(getpid()), 5'000'000},
      {"5000000", std::to_string(getpid() + 1), 0},  // meant for another process
      {"0", std::nullopt, 0},
      {"soon", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usec.value_or("-") + " " + c.pid.value_or("-"));
    ManagerEnvironment env(path_, c.usec, c.pid);
    EXPECT_EQ(platform::ServiceNotifier().watchdogUs(), c.watchdogUs);
  }
}

TEST_F(ServiceNotifyTest, WithoutAManagerNothingIsSent) {
  ManagerEnvironment env("", "5000000", std::nullopt);
  unsetenv("NOTIFY_SOCKET");
  platform::ServiceNotifier n;
  EXPECT_FALSE(n.listening());
  EXPECT_EQ(n.watchdogUs(), 0);
  n.ready("1 device");
  n.alive();
  n.status("1 device: 1 ok");
  EXPECT_EQ(received(200), "");
}

}  // namespace
