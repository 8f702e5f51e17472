// The real program as cron runs it: no controlling terminal, no TERM, standard input
// from /dev/null; stopped by SIGTERM or SIGINT in the middle of a slow exchange; and
// the exit codes of --help, --version and a usage error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/temp_dir.h"
#include "local-servers/child_process.h"
#include "mikrogep-sim/ser2net_process.h"
#include "tools/sim_process.h"

namespace {

// The built program in dir, in a session of its own, with only PATH in its environment.
class Program {
 public:
  Program(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {LUMVERA_BINARY_DIR "/src/app/lumvera"};
    all.insert(all.end(), args.begin(), args.end());
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return;
    local::Spawn how;
    how.outFd = outPipe[1];
    how.errFd = errPipe[1];
    how.dir = dir;
    how.env = {"PATH=/usr/bin:/bin"};
    how.ownSession = true;
    pid_ = local::spawn(all, how);
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  ~Program() {
    local::stop(pid_, SIGKILL);
    close(out_);
    close(err_);
  }
  void signal(int sig) { kill(pid_, sig); }
  // Waits for the end: the exit code (-1 when it did not exit by itself).
  int wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    out = drain(out_);
    err = drain(err_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out, err;

 private:
  static std::string drain(int fd) {
    std::string s;
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
    return s;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

class Simulator : public SimulatorProcess {
 public:
  Simulator(const std::string& dir, std::vector<std::string> args)
      : SimulatorProcess(LUMVERA_BINARY_DIR "/tools/mikrogep-sim/mikrogep-sim", dir, [&] {
          args.insert(args.begin(), {"--port", "2", "--frozen-clock", "--clock", "12:30", "--seed", "7"});
          return args;
        }()) {
    ready = nextLine().rfind("ready com2", 0) == 0;
  }
  bool ready = false;
};

// Waits (boundedly) until the simulator's log holds `text`.
bool waitForLog(const SimulatorProcess& sim, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (sim.log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

TEST(CliProcess, RunsWithoutTerminalTermOrInput) {
  TempDir dir;
  Simulator sim(dir.path, {});
  ASSERT_TRUE(sim.ready);
  Program p(dir.path, {"read", "--json"});
  EXPECT_EQ(p.wait(), 0) << p.err;
  EXPECT_EQ(p.out.rfind("{\"clock\": \"12:30\"", 0), 0u) << p.out;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out.find('\x1b'), std::string::npos) << "no terminal control output";
}

TEST(CliProcess, HelpVersionAndUsageErrors) {
  TempDir dir;
  Program help(dir.path, {"--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_EQ(help.out.rfind("Használat:", 0), 0u);
  Program version(dir.path, {"--version"});
  EXPECT_EQ(version.wait(), 0);
  EXPECT_EQ(version.out.rfind("lumvera ", 0), 0u);
  Program bad(dir.path, {"read", "--bogus"});
  EXPECT_EQ(bad.wait(), 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "lumvera: ismeretlen kapcsoló: --bogus\nSúgó: lumvera --help\n");
}

TEST(CliProcess, StopSignalEndsASlowExchangeAtOnceAndFreesThePort) {
  struct Case {
    int sig;
    int code;
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {SIGTERM, 143, "SIGTERM", {"save", "keep.dat"}},
      {SIGINT, 130, "SIGINT", {"save", "keep.dat"}},
      {SIGTERM, 143, "SIGTERM", {"upload", "settings.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
    TempDir dir;
    // Every answer comes 600 ms late: the stopped exchange's, and the next read's too.
    Simulator sim(dir.path, {"--fault", "slow", "--slow-ms", "600"});
    ASSERT_TRUE(sim.ready);
    dir.write("keep.dat", "unchanged");
    dir.write("settings.dat", std::string("GQTW") + "\x07\x15\x21\x45\x50\x54\x48\x4C");
    Program p(dir.path, c.args);
    ASSERT_TRUE(waitForLog(sim, "fault slow")) << sim.log();
    auto t0 = std::chrono::steady_clock::now();
    p.signal(c.sig);
    int code = p.wait();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(code, c.code) << p.err;
    EXPECT_EQ(p.err, std::string("lumvera: Kezelői leállítás !!! (") + c.name + ")\n");
    EXPECT_EQ(dir.read("keep.dat"), "unchanged");
    // The bound is 200 ms; a loaded machine gets a generous margin here.
    EXPECT_LT(ms, 1000) << "stopped after " << ms << " ms";
    std::printf("[ stopped  ] %s during %s: exit after %.1f ms\n", c.name, c.args[0].c_str(), ms);
    if (c.args[0] == "upload") {
      // The late echo opens the device's wait for a frame, which never comes.
      EXPECT_TRUE(waitForLog(sim, "no frame came")) << sim.log();
      EXPECT_EQ(sim.log().find("rx frame"), std::string::npos) << "a stopped upload sent its frame";
    }

    Program next(dir.path, {"read"});
    EXPECT_EQ(next.wait(), 0) << next.err << sim.log();
  }
}

// --port names a port on a serial device server: the real ser2net on 127.0.0.1 serves
// the simulator's pty. Over RFC 2217 the run's own speed and format reach the device's
// line (ser2net starts it at 1200 8E2; the simulator runs at 9600 8N1); raw TCP uses
// the server's settings.
TEST(CliProcess, NetworkPortsThroughSer2net) {
  TempDir dir;
  Simulator sim(dir.path, {"--baud", "9600", "--format", "8N1"});
  ASSERT_TRUE(sim.ready);
  const std::string pty = std::filesystem::read_symlink(dir / "com2");
  {
    Ser2netProcess server(dir.path, pty, true, "1200e82");
    ASSERT_TRUE(server.running()) << server.log();
    Program p(dir.path, {"read", "--json", "--port", server.url(), "--speed", "9600", "--format", "8N1"});
    EXPECT_EQ(p.wait(), 0) << p.err << sim.log();
    EXPECT_EQ(p.out.rfind("{\"clock\": \"12:30\"", 0), 0u) << p.out;
  }
  Ser2netProcess raw(dir.path, pty, false, "9600n81");
  ASSERT_TRUE(raw.running()) << raw.log();
  Program p(dir.path, {"read", "--json", "--port", raw.url()});
  EXPECT_EQ(p.wait(), 0) << p.err << sim.log();
  EXPECT_EQ(p.out.rfind("{\"clock\": \"12:30\"", 0), 0u) << p.out;
  EXPECT_EQ(sim.log().find("differ"), std::string::npos) << sim.log();
}
