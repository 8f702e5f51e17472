// `lumvera serve` under a service manager: the test plays systemd's side, a datagram
// socket named in NOTIFY_SOCKET, and reads what the service tells it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "local-servers/child_process.h"
#include "local-servers/manager_socket.h"
#include "tools/sim_process.h"

namespace {

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager_.valid()) << manager_.path(); }
  void TearDown() override { local::stop(pid_, SIGKILL); }

  // The service on dir/lumvera.toml with the manager's environment, its log in dir/serve.log.
  void startService(const std::string& watchdogUs) {
    local::Spawn how;
    how.err = dir_ / "serve.log";
    how.env = {"PATH=/usr/bin:/bin", "NOTIFY_SOCKET=" + manager_.path(), "WATCHDOG_USEC=" + watchdogUs};
    pid_ = local::spawn({LUMVERA_BINARY_DIR "/src/app/lumvera", "serve", "--config", dir_ / "lumvera.toml"}, how);
    ASSERT_GT(pid_, 0);
  }

  // The messages received until one equals `wanted` or ends with the line `wanted` (all
  // of them, with it last), or until the generous bound (then without it).
  std::vector<std::string> receiveUntil(const std::string& wanted, int seconds = 60) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string message = manager_.next(100);
      if (message.empty()) continue;
      got.push_back(std::move(message));
      const std::string& m = got.back();
      if (m == wanted || (m.size() > wanted.size() && m.compare(m.size() - wanted.size(), wanted.size(), wanted) == 0 &&
                          m[m.size() - wanted.size() - 1] == '\n'))
        break;
    }
    return got;
  }

  int exitCode(int seconds = 30) { return local::waitExit(pid_, std::chrono::seconds(seconds)); }

  TempDir dir_;
  local::ManagerSocket manager_{dir_ / "notify"};
  pid_t pid_ = -1;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& m : v) s += "[" + m + "] ";
  return s;
}

TEST_F(ManagerTest, ReadyWatchdogStatusAndStoppingReachTheManager) {
  simtest::Simulator sim(dir_.path, {"--port", "2", "--seed", "7"});
  sim.waitReady();
  dir_.write("lumvera.toml", "[[device]]\nid = \"kazan\"\nport = \"" + (dir_ / "com2") +
                                 "\"\npoll_seconds = 5\n"
                                 "[[device]]\nid = \"iroda\"\nport = \"" +
                                 (dir_ / "missing") + "\"\npoll_seconds = 5\n");
  startService("2000000");

  // Ready first, with the summary of both devices; then, ticking at half the watchdog's
  // interval, pings and the status as the first polls found the devices. On a slow
  // machine both polls may be over before ready is said: then it carries that status.
  const std::string status = "STATUS=2 devices: 1 ok, 1 port-error";
  std::vector<std::string> got = receiveUntil(status);
  ASSERT_FALSE(got.empty()) << simtest::readFile(dir_ / "serve.log");
  EXPECT_EQ(got.front().rfind("READY=1\nSTATUS=2 devices", 0), 0u) << joined(got);
  const std::string& last = got.back();
  EXPECT_TRUE(last == status || last == "READY=1\n" + status) << joined(got);
  got = receiveUntil("WATCHDOG=1");
  EXPECT_EQ(got.back(), "WATCHDOG=1") << joined(got);

  kill(pid_, SIGTERM);
  got = receiveUntil("STOPPING=1");
  EXPECT_EQ(got.back(), "STOPPING=1") << joined(got);
  EXPECT_EQ(exitCode(), 0) << simtest::readFile(dir_ / "serve.log");
}

}  // namespace
