// The service's workers against real lines: simulators on ptys, one behind the real
// ser2net, and ports that fail in each way. Devices never wait for one another.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "service_fixture.h"

namespace servicetest {
namespace {

using service::DeviceChange;
using service::DeviceSnapshot;
using service::DeviceStatus;

const std::string kFast = "poll_seconds = 5\nclock = \"off\"\n";

// Holds the lock a serial program takes on a device, as the full-screen program does.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ >= 0) locked_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() { release(); }
  bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool locked_ = false;
};

TEST_F(ServiceTest, EveryFaultIsReportedAndRetriedWhileTheOthersPollOnTime) {
  startSimulator("ok1");
  startSimulator("ok2");
  startSimulator("silent1", {"--fault", "silent"});
  startSimulator("silent2", {"--fault", "silent"});
  const std::string busyPty = startSimulator("busy");
  const std::string netPty = startSimulator("net");
  std::filesystem::create_directories(dir_ / "net");
  Ser2netProcess server(dir_ / "net", netPty, /*rfc2217=*/true);
  ASSERT_TRUE(server.running()) << server.log();
  HeldLock lock(busyPty);
  ASSERT_TRUE(lock.locked());
  const std::string refused = "socket://127.0.0.1:" + std::to_string(Ser2netProcess::unusedPort());

  startService(device("ok1", link("ok1"), kFast) + device("ok2", link("ok2"), kFast) +
               device("silent1", link("silent1"), kFast) + device("silent2", link("silent2"), kFast) +
               device("gone", link("gone"), kFast) + device("busy", link("busy"), kFast) +
               device("refused", refused, kFast) + device("net", server.url(), kFast));

  EXPECT_TRUE(recorder_.waitForStatus("ok1", DeviceStatus::Ok));
  EXPECT_TRUE(recorder_.waitForStatus("ok2", DeviceStatus::Ok));
  EXPECT_TRUE(recorder_.waitForStatus("net", DeviceStatus::Ok)) << logText() << server.log();
  EXPECT_TRUE(recorder_.waitForStatus("silent1", DeviceStatus::Silent));
  EXPECT_TRUE(recorder_.waitForStatus("silent2", DeviceStatus::Silent));
  EXPECT_TRUE(recorder_.waitForStatus("gone", DeviceStatus::PortError));
  EXPECT_TRUE(recorder_.waitForStatus("refused", DeviceStatus::PortError));
  ASSERT_TRUE(recorder_.waitForStatus("busy", DeviceStatus::Busy));
  DeviceSnapshot busy = recorder_.of("busy").back();
  EXPECT_EQ(busy.busyPid, getpid()) << busy.reason;
  EXPECT_NE(busy.reason.find("PID " + std::to_string(getpid())), std::string::npos) << busy.reason;

  // Each failing device is tried again, and again.
  for (const char* id : {"silent1", "gone", "busy", "refused"})
    EXPECT_TRUE(recorder_.waitFor(id, [](const auto& v) { return !v.empty() && v.back().failedPolls >= 3; })) << id;
  // Meanwhile the good ones kept their interval: the two silent devices' handshakes
  // (1.5 s each) would show in it if anyone waited for them.
  for (const char* id : {"ok1", "ok2", "net"}) {
    ASSERT_TRUE(recorder_.waitFor(id, [](const auto& v) { return v.size() >= 5; })) << id;
    std::vector<DeviceSnapshot> v = recorder_.of(id);
    for (size_t i = 2; i < v.size(); ++i)
      EXPECT_LT(*v[i].polledAtUs - *v[i - 1].polledAtUs, 5 * kSecond + 1'200'000) << id << " poll " << i;
  }
  // The state is logged when it changes, not at every poll.
  const std::string log = logText();
  std::istringstream lines(log);
  int silentReports = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("<4>silent1: állapot: silent", 0) == 0) ++silentReports;
  EXPECT_EQ(silentReports, 1) << log;

  // The busy port is used again once it is free; a device that appears is found.
  lock.release();
  EXPECT_TRUE(recorder_.waitForStatus("busy", DeviceStatus::Ok));
  startSimulator("gone");
  EXPECT_TRUE(recorder_.waitForStatus("gone", DeviceStatus::Ok));
  EXPECT_EQ(service_->summary(), "8 devices: 5 ok, 2 silent, 1 port-error");
  EXPECT_TRUE(service_->allAlive());
  service_->stop();
}

// The epoch time of a trace's monotonic stamp.
int64_t realFromMonotonic(double monotonicSeconds) {
  const int64_t offset = platform::realTimeUs() - platform::SystemClock().monotonicUs();
  return static_cast<int64_t>(std::llround(monotonicSeconds * 1e6)) + offset;
}

struct ClockFrame {
  int64_t atUs;  // epoch, when its bytes were written
  int hourBcd, minuteBcd;
};

// The clock frames the trace shows for a device.
std::vector<ClockFrame> clockFrames(const std::string& trace, const std::string& id) {
  std::vector<ClockFrame> out;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string stamp, who, dir, exchange;
    w >> stamp >> who >> dir >> exchange;
    if (who != id || dir != "tx" || exchange != "clock-upload") continue;
    std::vector<int> bytes;
    for (std::string b; w >> b;) bytes.push_back(std::stoi(b, nullptr, 16));
    if (bytes.size() != 11) continue;
    out.push_back({realFromMonotonic(std::stod(stamp)), bytes[1], bytes[0]});
  }
  return out;
}

int bcd(int v) { return v / 10 * 16 + v % 10; }

const char kWantedSettings[] = {'G', 'Q', 'T', 'W', 0x07, 0x00, 0x21, 0x30, 0x50, 0x54, 0x4C, 0x50};

TEST_F(ServiceTest, ClockAndSettingsAreBroughtRightAndTheFrameEndsOnTheMinute) {
  dir_.write("wanted.dat", std::string(kWantedSettings, sizeof kWantedSettings));
  startSimulator("dev", {"--clock", "00:00", "--state", dir_ / "dev/state"});
  startService(device("dev", link("dev"), "poll_seconds = 5\nclock_tolerance_seconds = 3\nsettings = \"wanted.dat\"\n"),
               dir_ / "trace.txt");
  ASSERT_TRUE(recorder_.waitFor("dev", [](const auto& v) {
    return !v.empty() && v.back().lastChange && v.back().lastChange->kind == DeviceChange::Kind::ClockSet;
  })) << logText();
  EXPECT_NE(logText().find("<4>dev: beállítások feltöltve: 06 30 22 00 52 56 4A 4E -> 07 00 21 30 50 54 4C 50"),
            std::string::npos)
      << logText();
  EXPECT_NE(dir_.read("dev/state").find("settings 07 00 21 30 50 54 4C 50"), std::string::npos);

  std::vector<ClockFrame> frames = clockFrames(dir_.read("trace.txt"), "dev");
  ASSERT_EQ(frames.size(), 1u) << dir_.read("trace.txt");
  // On a pty the last byte reaches the device as it is written: at the boundary.
  const int64_t boundary = (frames[0].atUs + 30 * kSecond) / (60 * kSecond) * (60 * kSecond);
  EXPECT_LE(std::llabs(frames[0].atUs - boundary), 200'000) << frames[0].atUs % (60 * kSecond);
  platform::LocalTime at = platform::localTimeOf(boundary / kSecond);
  EXPECT_EQ(frames[0].hourBcd, bcd(at.hour));
  EXPECT_EQ(frames[0].minuteBcd, bcd(at.minute));

  // From then on the device's reads agree with the PC, and nothing more is uploaded.
  const size_t before = recorder_.of("dev").size();
  ASSERT_TRUE(recorder_.waitFor("dev", [&](const auto& v) { return v.size() >= before + 4; }));
  for (const DeviceSnapshot& s : recorder_.of("dev")) {
    if (s.polledAtUs < boundary + kSecond || !s.values) continue;
    EXPECT_EQ(s.status, DeviceStatus::Ok);
    ASSERT_TRUE(s.clockOffset);
    EXPECT_GT(s.clockOffset->highUs, -3 * kSecond);
    EXPECT_LT(s.clockOffset->lowUs, 3 * kSecond);
  }
  EXPECT_EQ(clockFrames(dir_.read("trace.txt"), "dev").size(), 1u);
  service_->stop();
}

}  // namespace
}  // namespace servicetest
