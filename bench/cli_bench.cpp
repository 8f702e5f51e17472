// Command-line figures (prints a table; asserts nothing): the wall time of
// `lumvera read` and `lumvera set-clock`, process start to exit, against the simulator
// pacing its bytes at 1200 baud 8E2, beside the line-time floor of the bytes exchanged
// plus the protocol's pauses; the program's start-up alone (--version); and how soon
// SIGTERM ends a read that waits for a slow answer.
//
// Usage: lumvera-cli-bench [--program PATH] [--sim PATH] [--reps N]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/driver.h"
#include "device/protocol.h"
#include "local-servers/child_process.h"
#include "mikrogep-sim/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the target allows for the process's start-up (the --version row shows it).
constexpr double kStartupAllowanceMs = 5;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The program in dir with its output thrown away; its pid.
pid_t spawnProgram(const std::string& program, const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  local::Spawn how;
  how.dir = dir;
  return local::spawn(args, how);
}

// Exit code, or -1 (also when a signal ended it: the program is to end on its own).
int waitProgram(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Row {
  std::string what;
  int reps = 0, failed = 0, bytes = 0;
  double medianMs = 0, worstMs = 0, floorMs = 0, ptyFloorMs = 0;
};

Row measure(const std::string& what, int reps, int bytes, double floorMs, double ptyFloorMs, int expectedCode,
            const std::function<int()>& once, double* extraMs = nullptr) {
  Row r{what, reps, 0, bytes, 0, 0, floorMs, ptyFloorMs};
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    int code = once();
    double ms = extraMs ? *extraMs : msSince(t0);
    times.push_back(ms);
    if (code != expectedCode) ++r.failed;
  }
  std::sort(times.begin(), times.end());
  size_t n = times.size();
  r.medianMs = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  r.worstMs = times.back();
  return r;
}

void printRow(const Row& r) {
  if (r.floorMs > 0) {
    double target = 1.2 * r.floorMs + kStartupAllowanceMs;
    printf("%-28s %4d %4d %5d %9.1f %9.1f %9.1f %9.1f %9.1f %s\n", r.what.c_str(), r.reps, r.failed, r.bytes,
           r.medianMs, r.worstMs, r.floorMs, r.ptyFloorMs, target, r.medianMs <= target ? "yes" : "NO");
  } else {
    printf("%-28s %4d %4d %5s %9.1f %9.1f %9s %9s %9s\n", r.what.c_str(), r.reps, r.failed, "-", r.medianMs, r.worstMs,
           "-", "-", "-");
  }
  fflush(stdout);
}

// How often the simulator's log holds text.
int logCount(const std::string& dir, const std::string& text) {
  std::ifstream in(dir + "/sim.log");
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

[[noreturn]] void usage() {
  fprintf(stderr, "usage: lumvera-cli-bench [--program PATH] [--sim PATH] [--reps N]\n");
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = LUMVERA_PROGRAM, simulator = LUMVERA_SIMULATOR;
  int reps = 15;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    if (a == "--program")
      program = argv[++i];
    else if (a == "--sim")
      simulator = argv[++i];
    else if (a == "--reps")
      reps = std::max(1, atoi(argv[++i]));
    else
      usage();
  }
  char tmpl[] = "/tmp/lumvera-cli-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;

  // 1200 baud 8E2: 12 bits a character.
  const double charMs = characterBits(lineSettingsFor(lcrTable[3], 1200)) * 1000.0 / 1200;
  const int readBytes = 1 + 1 + device::kFrameSize, clockBytes = 1 + 1 + device::kFrameSize + 1;
  printf("Command line, process start to exit, simulator pacing at 1200 baud 8E2 (%.0f ms a character)\n", charMs);
  printf("%-28s %4s %4s %5s %9s %9s %9s %9s %9s %s\n", "run", "n", "fail", "bytes", "median ms", "worst ms", "floor ms",
         "pty ms", "target", "met");

  Row startup = measure("lumvera --version", reps, 0, 0, 0, 0,
                        [&] { return waitProgram(spawnProgram(program, dir, {"--version"})); });
  printRow(startup);
  int setupFailures = 0;
  {
    SimulatorProcess sim(simulator, dir,
                         {"--port", "2", "--pace", "--baud", "1200", "--format", "8E2", "--frozen-clock", "--clock",
                          "12:30", "--seed", "1"});
    if (sim.nextLine().rfind("ready ", 0) != 0) {
      fprintf(stderr, "the simulator did not come up\n");
      ++setupFailures;
    } else {
      waitProgram(spawnProgram(program, dir, {"read"}));  // warm-up
      // Floor: every byte of the exchange one character time on the wire, plus the
      // pauses. pty: on a pty the PC's own bytes cross at once; only the simulator's
      // pacing of its bytes (the first at once) and the pauses remain.
      printRow(measure("lumvera read", reps, readBytes, readBytes * charMs, (1 + device::kFrameSize - 1) * charMs, 0,
                       [&] { return waitProgram(spawnProgram(program, dir, {"read"})); }));
      printRow(measure("lumvera set-clock", reps, clockBytes, clockBytes * charMs + device::kUploadPauseMs,
                       device::kUploadPauseMs, 0,
                       [&] { return waitProgram(spawnProgram(program, dir, {"set-clock"})); }));
      // The device's clock is the PC's now: a read and no upload.
      printRow(measure("set-clock --if-off, in time", reps, readBytes, readBytes * charMs,
                       (1 + device::kFrameSize - 1) * charMs, 0, [&] {
                         return waitProgram(spawnProgram(program, dir, {"set-clock", "--if-off", "1"}));
                       }));
    }
  }
  {
    // SIGTERM while the read waits for an answer that comes only after 2 s.
    SimulatorProcess sim(simulator, dir, {"--port", "2", "--fault", "slow", "--slow-ms", "2000", "--seed", "1"});
    if (sim.nextLine().rfind("ready ", 0) != 0) {
      ++setupFailures;
    } else {
      double stopMs = 0;
      int n = std::max(3, reps / 3);
      printRow(measure(
          "SIGTERM during a slow read", n, 0, 0, 0, 143,
          [&] {
            const int before = logCount(dir, "fault slow");
            pid_t pid = spawnProgram(program, dir, {"read"});
            for (int i = 0; i < 2000 && logCount(dir, "fault slow") == before; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto t0 = Clock::now();
            kill(pid, SIGTERM);
            int code = waitProgram(pid);
            stopMs = msSince(t0);
            // Let the late answer go by before the next run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            return code;
          },
          &stopMs));
    }
  }
  printf(
      "floor: bytes x 12 bits / 1200 baud plus the pauses (set-clock: %d ms before the ack).\n"
      "pty: what a run on a pty cannot go below (the PC's bytes cross at once).\n"
      "target: 1.2 x floor + 5 ms for the start-up (see --version); met: median <= target.\n"
      "SIGTERM: from the signal to the exit (bound: 200 ms), the exit code 143 expected.\n",
      device::kUploadPauseMs);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return setupFailures ? 1 : 0;
}
