// `lumvera serve` as systemd runs it: no terminal, no TERM, standard input from
// /dev/null, the log on standard error; refused configurations, the stop signals and
// SIGHUP's reload.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/temp_dir.h"
#include "local-servers/child_process.h"
#include "tools/sim_process.h"

namespace {

// The built program in a session of its own, with only PATH in its environment and
// its standard error in dir/serve.log.
class Serve {
 public:
  Serve(const std::string& dir, std::vector<std::string> args) : log_(dir + "/serve.log") {
    args.insert(args.begin(), {LUMVERA_BINARY_DIR "/src/app/lumvera", "serve"});
    local::Spawn how;
    how.err = log_;
    how.dir = dir;
    how.env = {"PATH=/usr/bin:/bin"};
    how.ownSession = true;
    pid_ = local::spawn(args, how);
  }
  ~Serve() { local::stop(pid_, SIGKILL); }
  void signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // The exit code once it ended (bounded generously); -1 when it did not end.
  int wait(int seconds = 30) { return local::waitExit(pid_, std::chrono::seconds(seconds)); }
  std::string log() const { return simtest::readFile(log_); }
  // Waits until the log holds `text` `times` times.
  bool waitForLog(const std::string& text, int times = 1, int seconds = 60) {
    for (int i = 0; i < seconds * 50; ++i) {
      std::string l = log();
      int n = 0;
      for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

// How many requests the simulator has received.
int requests(const std::string& simLog) {
  int n = 0;
  for (size_t at = simLog.find("rx 0"); at != std::string::npos; at = simLog.find("rx 0", at + 1)) ++n;
  return n;
}

class ServeTest : public ::testing::Test {
 protected:
  void startSimulator(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--port", "2", "--seed", "7"});
    sim_ = std::make_unique<simtest::Simulator>(dir_.path, args);
    sim_->waitReady();
  }
  std::string device(const std::string& id, const std::string& extra = {}, const std::string& port = "COM2") {
    return "[[device]]\nid = \"" + id + "\"\nport = \"" + port + "\"\npoll_seconds = 5\nclock = \"off\"\n" + extra;
  }
  TempDir dir_;
  std::unique_ptr<simtest::Simulator> sim_;
};

const char kBadSettings[] = {'G', 'Q', 'T', 'W', 0x06, 0x30, 0x22, 0x00, 0x56, 0x52, 0x4A, 0x4E};

TEST_F(ServeTest, AFaultyConfigurationStartsNothingAndTouchesNoPort) {
  startSimulator();
  dir_.write("bad.dat", std::string(kBadSettings, sizeof kBadSettings));
  std::filesystem::create_directories(dir_ / "adir");
  const std::string good = device("a");  // lines 1-5
  struct Case {
    const char* what;
    std::string text, expected;
  } cases[] = {
      {"unknown key", good + "colour = 1\n", ":6: device[0].colour: ismeretlen kulcs"},
      {"wrong type", good + "speed = \"1200\"\n", ":6: device[0].speed: egész szám kell"},
      {"duplicate id", good + device("a"), ":7: device[1].id: \"a\" már szerepel"},
      {"bad id", good + device("B"), ":7: device[1].id: csak a-z"},
      {"bad port", good + "[[device]]\nid = \"b\"\nport = \"COM5\"\n", ":8: device[1].port: csak COM1..COM4"},
      {"speed", good + "speed = 1000\n", ":6: device[0].speed: csak 600, 1200, 2400, 4800 vagy 9600"},
      {"settings the editor refuses", good + "settings = \"bad.dat\"\n", ":6: device[0].settings: "},
      {"a port that is no line", good + device("b", {}, "adir"), ":8: device[1].port: könyvtár, nem soros port"},
      {"one port twice", good + device("b", {}, dir_ / "com2"), ":8: device[1].port: ugyanaz a port"},
      {"the bridge's own name", good + device("bridge", {}, "missing/com2"), ":7: device[1].id: \"bridge\" foglalt"},
  };
  for (const Case& c : cases) {
    dir_.write("lumvera.toml", c.text);
    Serve serve(dir_.path, {"--config", dir_ / "lumvera.toml"});
    EXPECT_EQ(serve.wait(), 2) << c.what;
    EXPECT_EQ(serve.log().rfind("lumvera: " + dir_ / "lumvera.toml" + c.expected, 0), 0u)
        << c.what << ": " << serve.log();
  }
  EXPECT_EQ(requests(sim_->log()), 0) << sim_->log();
}

TEST_F(ServeTest, OptionsAreCheckedAndTheDefaultFileIsInTheWorkingDirectory) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--log-level", "loud"}, 2, "lumvera serve: --log-level: error, warning, info vagy debug lehet"},
      {{"--colour"}, 2, "lumvera serve: ismeretlen kapcsoló: --colour"},
      {{"--config"}, 2, "lumvera serve: a --config kapcsolóhoz érték kell"},
      {{"--trace", "t", "extra"}, 2, "lumvera serve: fölösleges argumentum: extra"},
      {{}, 2, "lumvera: lumvera.toml: nincs ilyen fájl vagy könyvtár"},  // no /etc/lumvera here either
  };
  for (const Case& c : cases) {
    Serve serve(dir_.path, c.args);
    EXPECT_EQ(serve.wait(), c.code);
    EXPECT_EQ(serve.log().rfind(c.err, 0), 0u) << serve.log();
  }
  Serve help(dir_.path, {"--help"});
  EXPECT_EQ(help.wait(), 0);
}

TEST_F(ServeTest, StopSignalsEndItAtOnceAndSighupReloadsOrKeepsTheOld) {
  startSimulator();
  // A second device for the reloads, on a simulator of its own in dir/b.
  std::filesystem::create_directories(dir_ / "b");
  simtest::Simulator second(dir_ / "b", {"--port", "2", "--seed", "8"});
  second.waitReady();
  const std::string b = device("b", {}, "b/com2");
  dir_.write("lumvera.toml", device("a"));
  for (int sig : {SIGTERM, SIGINT}) {
    Serve serve(dir_.path, {"--config", dir_ / "lumvera.toml", "--log-level", "debug"});
    ASSERT_TRUE(serve.waitForLog("<6>a: állapot: ok")) << serve.log();
    if (sig == SIGTERM) {
      // A broken file: the old configuration stays and says so.
      dir_.write("lumvera.toml", device("a") + "poll_seconds = 1\n");
      serve.signal(SIGHUP);
      ASSERT_TRUE(serve.waitForLog("<3>lumvera: a beállítások újraolvasása nem sikerült, a régiek maradnak: "))
          << serve.log();
      const int before = requests(sim_->log());
      ASSERT_TRUE(serve.waitForLog("<7>a: lekérdezés", 3)) << serve.log();
      EXPECT_GT(requests(sim_->log()), before) << "still polled";
      // Valid devices beside a broken [mqtt] table: the whole file is refused, b never starts.
      dir_.write("lumvera.toml", device("a") + b + "[mqtt]\nurl = \"http://broker\"\n");
      serve.signal(SIGHUP);
      ASSERT_TRUE(serve.waitForLog("a régiek maradnak: " + dir_ / "lumvera.toml" + ":12: mqtt.url: ")) << serve.log();
      EXPECT_EQ(serve.log().find("újraolvasva"), std::string::npos) << serve.log();
      EXPECT_EQ(serve.log().find("b: "), std::string::npos) << serve.log();
      // A good one puts its changes in force: here a second device.
      dir_.write("lumvera.toml", device("a") + b);
      serve.signal(SIGHUP);
      ASSERT_TRUE(serve.waitForLog("<6>lumvera: beállítások újraolvasva: 2 eszköz")) << serve.log();
      EXPECT_TRUE(serve.waitForLog("<6>b: állapot: ok")) << serve.log();
      dir_.write("lumvera.toml", device("a"));
    }
    serve.signal(sig);
    EXPECT_EQ(serve.wait(5), 0) << serve.log();
    EXPECT_NE(serve.log().find(sig == SIGTERM ? "<6>lumvera: leállt (SIGTERM)" : "<6>lumvera: leállt (SIGINT)"),
              std::string::npos);
  }
}

// `lumvera ARGS` in dir, to its end: the exit code and its standard error.
int runCommand(const std::string& dir, std::vector<std::string> args, std::string& err) {
  args.insert(args.begin(), LUMVERA_BINARY_DIR "/src/app/lumvera");
  local::Spawn how;
  how.err = dir + "/command.err";
  how.dir = dir;
  how.env = {"PATH=/usr/bin:/bin"};
  pid_t pid = local::spawn(args, how);
  if (pid <= 0) return -1;
  const int code = local::waitExit(pid);
  err = simtest::readFile(how.err);
  return code;
}

// A command on the port the service is using is told who holds it.
TEST_F(ServeTest, ACommandOnTheServicesPortNamesTheServiceAsItsHolder) {
  // Every answer late, so that the service's exchange holds the port for seconds.
  startSimulator({"--fault", "slow", "--slow-ms", "700"});
  dir_.write("lumvera.toml", device("a"));
  Serve serve(dir_.path, {"--config", dir_ / "lumvera.toml"});
  for (int i = 0; i < 3000 && sim_->log().find("rx 0") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(sim_->log().find("rx 0"), std::string::npos) << serve.log();
  std::string err;
  EXPECT_EQ(runCommand(dir_.path, {"read", "--port", "COM2"}, err), 3) << err;
  EXPECT_NE(err.find("a portot más program használja (PID " + std::to_string(serve.pid()) + ": lumvera serve)"),
            std::string::npos)
      << err;
}

const char kWanted[] = {'G', 'Q', 'T', 'W', 0x07, 0x00, 0x21, 0x30, 0x50, 0x54, 0x4C, 0x50};

TEST_F(ServeTest, SigtermDuringASettingsUploadLeavesOldOrNewNeverAMix) {
  dir_.write("wanted.dat", std::string(kWanted, sizeof kWanted));
  dir_.write("lumvera.toml", device("a", "settings = \"wanted.dat\"\n"));
  // Each answer comes late, so the signal lands inside the upload's exchange.
  for (int delayMs : {0, 300, 600}) {
    std::filesystem::remove(dir_ / "state");
    startSimulator({"--state", dir_ / "state", "--fault", "slow", "--slow-ms", "700"});
    Serve serve(dir_.path, {"--config", dir_ / "lumvera.toml"});
    for (int i = 0; i < 3000 && sim_->log().find("rx 0C") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(sim_->log().find("rx 0C"), std::string::npos) << serve.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(10), 0) << serve.log();
    sim_.reset();
    const std::string state = simtest::readFile(dir_ / "state");
    const bool unchanged = state.empty();  // nothing accepted: the device kept its own
    const bool taken = state.find("settings 07 00 21 30 50 54 4C 50") != std::string::npos;
    EXPECT_TRUE(unchanged || taken) << delayMs << " ms: " << state;
  }
}

}  // namespace
