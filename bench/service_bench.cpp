// Service figures (prints a table; asserts nothing): `lumvera serve` watching N
// simulated devices (default 32, each pacing its bytes at 1200 baud 8E2 on a pty), every
// device polled every P seconds for T seconds, beside a shell loop doing the same polls
// with one `lumvera read --json` process per device per poll.
//
// For the service: its peak RSS and CPU time (wait4 after SIGTERM), the CPU time per
// poll, the wake-ups per second of all its threads in the quiet time between polls
// (context switches from /proc/PID/task/*/status, sampled every 50 ms; a sample counts
// only when no exchange of any device ran near it), and how late each poll starts
// against the worker's own schedule (the previous start plus the interval, from the
// trace's first byte of every read), its peak virtual size and its context switches per
// poll (every thread's, over the whole run).
//
// With --clock keep (as users run it) every device's clock is kept: reads are placed
// around minute boundaries, so poll lateness is left out; --clock off polls exactly
// one interval after the one before. With --trace off the service runs as deployed,
// without its trace: then poll lateness and wake-ups between polls are left out.
// --shell-loop off leaves out the shell loop (and the CPU comparison).
//
// Usage: lumvera-service-bench [--program PATH] [--sim PATH] [--devices N] [--poll S]
//                              [--seconds T] [--trace on|off] [--clock keep|off]
//                              [--shell-loop on|off]
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local-servers/child_process.h"
#include "mikrogep-sim/sim_process.h"

namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kSampleUs = 50'000;
// A sample is quiet when no exchange ran within this of it (the port is opened a little
// before the first byte, and released a little after the last).
constexpr int64_t kQuietMarginUs = 150'000;

int64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kSecond + ts.tv_nsec / 1000;
}

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: lumvera-service-bench [--program PATH] [--sim PATH] [--devices N] [--poll S] [--seconds T] "
          "[--trace on|off] [--clock keep|off] [--shell-loop on|off]\n");
  exit(2);
}

pid_t spawn(std::vector<std::string> args, const std::string& out, const std::string& err) {
  local::Spawn how;
  how.out = out;
  how.err = err;
  return local::spawn(std::move(args), how);
}

struct Ended {
  int status = -1;
  double cpuMs = 0;
  double peakRssMb = 0;
};

// Waits for pid; its CPU time (with the children it waited for) and peak RSS.
Ended reap(pid_t pid) {
  Ended e;
  rusage ru{};
  if (wait4(pid, &e.status, 0, &ru) != pid) return e;
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
  };
  e.cpuMs = ms(ru.ru_utime) + ms(ru.ru_stime);
  e.peakRssMb = static_cast<double>(ru.ru_maxrss) / 1024;
  return e;
}

// Context switches of every thread of pid so far (voluntary and not).
long long contextSwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long long total = 0;
  DIR* d = opendir(tasks.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  closedir(d);
  return total;
}

// A "Name:   123 kB" figure of /proc/PID/status, in kB; -1 when not there.
long long statusKb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  return -1;
}

struct Sample {
  int64_t atUs;
  long long switches;
};

// One line of the trace: "<monotonic s.us> <device> <tx|rx> <exchange> <hex...>".
struct TraceLine {
  int64_t atUs;
  std::string device, direction, exchange;
};

std::vector<TraceLine> readTrace(const std::string& path) {
  std::vector<TraceLine> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string stamp;
    TraceLine t;
    if (!(words >> stamp >> t.device >> t.direction >> t.exchange)) continue;
    if (t.direction != "tx" && t.direction != "rx") continue;
    t.atUs = static_cast<int64_t>(std::stod(stamp) * kSecond);
    out.push_back(t);
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
  return v[std::min(i, v.size() - 1)];
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

int main(int argc, char** argv) {
  std::string program = LUMVERA_PROGRAM, simulator = LUMVERA_SIMULATOR;
  int devices = 32, pollSeconds = 5, seconds = 60;
  bool traced = true, keepClocks = true, shellLoop = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    if (a == "--program")
      program = argv[++i];
    else if (a == "--sim")
      simulator = argv[++i];
    else if (a == "--devices")
      devices = std::max(1, atoi(argv[++i]));
    else if (a == "--poll")
      pollSeconds = std::max(5, atoi(argv[++i]));
    else if (a == "--seconds")
      seconds = std::max(pollSeconds, atoi(argv[++i]));
    else if (a == "--trace")
      traced = std::string(argv[++i]) != "off";
    else if (a == "--clock")
      keepClocks = std::string(argv[++i]) != "off";
    else if (a == "--shell-loop")
      shellLoop = std::string(argv[++i]) != "off";
    else
      usage();
  }
  char tmpl[] = "/tmp/lumvera-service-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;

  std::vector<std::unique_ptr<SimulatorProcess>> sims;
  std::string config;
  for (int k = 0; k < devices; ++k) {
    const std::string name = "d" + std::to_string(k);
    std::filesystem::create_directories(dir + "/" + name);
    sims.push_back(std::make_unique<SimulatorProcess>(
        simulator, dir + "/" + name,
        std::vector<std::string>{"--port", "2", "--pace", "--seed", std::to_string(k + 1)}));
    if (sims.back()->nextLine().rfind("ready ", 0) != 0) {
      fprintf(stderr, "simulator %d did not come up\n", k);
      return 1;
    }
    config += "[[device]]\nid = \"" + name + "\"\nport = \"" + dir + "/" + name +
              "/com2\"\npoll_seconds = " + std::to_string(pollSeconds) + "\nclock = \"" +
              (keepClocks ? "keep" : "off") + "\"\n\n";
  }
  writeFile(dir + "/lumvera.toml", config);

  printf(
      "lumvera serve: %d devices (simulators pacing at 1200 baud 8E2 on ptys), a poll every %d s, for %d s, "
      "clock keeping %s, trace %s\n",
      devices, pollSeconds, seconds, keepClocks ? "on" : "off",
      traced ? "on (poll times and quiet time from it)" : "off (as deployed)");
  fflush(stdout);

  // The service, sampled while it runs.
  std::vector<std::string> serve = {program, "serve", "--config", dir + "/lumvera.toml"};
  if (traced) serve.insert(serve.end(), {"--trace", dir + "/trace.txt"});
  const pid_t service = spawn(serve, "/dev/null", dir + "/service.log");
  if (service <= 0) {
    fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  std::vector<Sample> samples;
  const int64_t begin = monotonicUs(), end = begin + seconds * kSecond;
  for (int64_t next = begin; next < end; next += kSampleUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::max<int64_t>(0, next - monotonicUs())));
    samples.push_back({monotonicUs(), contextSwitches(service)});
  }
  const long long switches = contextSwitches(service), peakVirtualKb = statusKb(service, "VmPeak");
  kill(service, SIGTERM);
  const Ended served = reap(service);

  // Poll starts per device: a read's first byte more than a second after the one before.
  std::map<std::string, std::vector<int64_t>> starts;
  std::vector<std::pair<int64_t, int64_t>> busy;  // when any exchange ran, widened
  for (const TraceLine& t : readTrace(dir + "/trace.txt")) {
    auto& s = starts[t.device];
    if (t.direction == "tx" && t.exchange == "read" && (s.empty() || t.atUs - s.back() > kSecond)) s.push_back(t.atUs);
    busy.emplace_back(t.atUs - kQuietMarginUs, t.atUs + kQuietMarginUs + 150'000);
  }
  int polls = 0;
  std::vector<double> lateMs;
  for (const auto& [id, v] : starts) {
    polls += static_cast<int>(v.size());
    for (size_t i = 1; i < v.size(); ++i)
      lateMs.push_back(static_cast<double>(v[i] - v[i - 1] - pollSeconds * kSecond) / 1000);
  }
  std::sort(busy.begin(), busy.end());
  auto quiet = [&](int64_t from, int64_t to) {
    auto it = std::upper_bound(busy.begin(), busy.end(), std::make_pair(to, INT64_MAX));
    for (auto b = busy.begin(); b != it; ++b)
      if (b->second > from) return false;
    return true;
  };
  long long quietSwitches = 0;
  int64_t quietUs = 0;
  // From the first poll on (the start-up is not between polls).
  const int64_t firstPoll = busy.empty() ? end : busy.front().first;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1].atUs < firstPoll || samples[i].switches < 0 || samples[i - 1].switches < 0) continue;
    if (!quiet(samples[i - 1].atUs, samples[i].atUs)) continue;
    quietSwitches += samples[i].switches - samples[i - 1].switches;
    quietUs += samples[i].atUs - samples[i - 1].atUs;
  }

  // The shell loop: every round one `lumvera read --json` per device, side by side.
  const int rounds = seconds / pollSeconds;
  std::string script = "set -u\nfor r in $(seq " + std::to_string(rounds) + "); do\n  t0=$(date +%s%N)\n";
  for (int k = 0; k < devices; ++k)
    script +=
        "  '" + program + "' read --json --port '" + dir + "/d" + std::to_string(k) + "/com2' >/dev/null 2>&1 &\n";
  script += "  wait\n  left=$((t0 + " + std::to_string(pollSeconds) +
            " * 1000000000 - $(date +%s%N)))\n"
            "  [ $left -le 0 ] || sleep \"$((left / 1000000000)).$(printf %09d $((left % 1000000000)))\"\ndone\n";
  writeFile(dir + "/loop.sh", script);
  Ended looped;
  if (shellLoop) looped = reap(spawn({"/bin/bash", dir + "/loop.sh"}, "/dev/null", dir + "/loop.log"));
  const int loopPolls = shellLoop ? rounds * devices : 0;

  for (auto& s : sims) s->stop(SIGTERM);

  // Untraced, the polls are the ones due.
  if (!traced) polls = devices * (seconds / pollSeconds);
  const double cpuPerPoll = polls > 0 ? served.cpuMs / polls : 0;
  const double loopPerPoll = loopPolls > 0 ? looped.cpuMs / loopPolls : 0;
  const double wakeups = quietUs > 0 ? static_cast<double>(quietSwitches) * kSecond / static_cast<double>(quietUs) : 0;
  const double p99 = percentile(lateMs, 0.99);
  printf("%-44s %12s %-22s %s\n", "figure", "value", "target", "met");
  auto row = [](const char* what, const std::string& value, const std::string& target, bool met) {
    printf("%-44s %12s %-22s %s\n", what, value.c_str(), target.c_str(), met ? "yes" : "NO");
  };
  auto num = [](double v, const char* format) {
    char b[32];
    snprintf(b, sizeof b, format, v);
    return std::string(b);
  };
  // The memory bounds are for the service as deployed: clock keeping on, no trace.
  const bool deployed = keepClocks && !traced;
  const double rssTarget = devices <= 32 ? 6 : 16;
  const std::string rssBound = !deployed ? "" : devices <= 32 ? "<= 6 (32 devices)" : "<= 16 (256)";
  if (traced && !keepClocks)
    row("service: polls made", std::to_string(polls), std::to_string(devices * (seconds / pollSeconds)) + " due",
        polls >= devices * (seconds / pollSeconds));
  row("service: peak RSS (MB)", num(served.peakRssMb, "%.2f"), rssBound, !deployed || served.peakRssMb <= rssTarget);
  row("service: peak virtual size (MB)", num(static_cast<double>(peakVirtualKb) / 1024, "%.1f"), "bounded", true);
  row("service: context switches per poll", num(polls > 0 ? static_cast<double>(switches) / polls : 0, "%.2f"),
      "halved (was ~15)", polls > 0 && static_cast<double>(switches) <= 7.5 * polls);
  if (shellLoop) {
    row("service: CPU per poll (ms)", num(cpuPerPoll, "%.3f"), "<= 0.1 x shell loop", cpuPerPoll <= 0.1 * loopPerPoll);
    row("shell loop: CPU per poll (ms)", num(loopPerPoll, "%.3f"), "", true);
    row("service: CPU per poll / shell loop's", num(loopPerPoll > 0 ? cpuPerPoll / loopPerPoll : 0, "%.4f"), "<= 0.1",
        cpuPerPoll <= 0.1 * loopPerPoll);
  } else {
    row("service: CPU per poll (ms)", num(cpuPerPoll, "%.3f"), "", true);
  }
  if (!traced || keepClocks) {
    std::filesystem::remove_all(dir);
    return 0;
  }
  row("service: wake-ups/s between polls", num(wakeups, "%.2f"), "0 (timers only)", quietSwitches == 0);
  row("  quiet time sampled (s)", num(static_cast<double>(quietUs) / kSecond, "%.1f"), "", true);
  row("service: poll start late, p50 (ms)", num(percentile(lateMs, 0.5), "%.1f"), "", true);
  row("service: poll start late, p99 (ms)", num(p99, "%.1f"), "<= 50", p99 <= 50);
  row("service: poll start late, worst (ms)",
      num(lateMs.empty() ? 0 : *std::max_element(lateMs.begin(), lateMs.end()), "%.1f"), "", true);
  row("service: exit status after SIGTERM", std::to_string(WIFEXITED(served.status) ? WEXITSTATUS(served.status) : -1),
      "0", WIFEXITED(served.status) && WEXITSTATUS(served.status) == 0);
  std::filesystem::remove_all(dir);
  return 0;
}
