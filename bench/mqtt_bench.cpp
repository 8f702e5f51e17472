// MQTT bridge figures (prints a table; asserts nothing): one `lumvera serve` with 32
// simulated devices (paced at the line's character time) and the real Mosquitto broker
// on loopback.
//   - command: from a command's publish to the first byte of the device's read request
//     on its line, the device idle (polls an hour apart), p50/p99; target p99 <= 20 ms
//     beyond the line time;
//   - state: from a poll's request on the line to its state message at a subscriber
//     (polls every 5 s, the devices' clocks running), p50/p99, beside the read
//     exchange's line time;
//   - the service's peak RSS (target 10 MB).
//
// Usage: lumvera-mqtt-bench [--devices N] [--commands N] [--seconds N]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local-servers/mosquitto_process.h"
#include "local-servers/mqtt_client.h"
#include "local-servers/serve_process.h"
#include "mikrogep-sim/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A character at 1200 baud, 8E2: 12 bits.
constexpr double kCharMs = 12.0 * 1000.0 / 1200.0;

double monotonicMs(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Times (ms on the monotonic clock) of the simulator's log lines that start with `what`.
std::vector<double> logTimes(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string line;
  std::vector<double> out;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    double seconds;
    std::string rest;
    if (!(f >> seconds)) continue;
    std::getline(f, rest);
    if (rest.rfind(" " + what, 0) == 0) out.push_back(seconds * 1000.0);
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1))))];
}

long peakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Site {
  std::string dir;
  std::vector<std::unique_ptr<SimulatorProcess>> sims;
  std::unique_ptr<MosquittoProcess> broker;
  std::unique_ptr<ServeProcess> serve;
  std::unique_ptr<TestClient> client;

  std::string simLog(int i) const { return dir + "/d" + std::to_string(i) + "/sim.log"; }
};

std::string deviceId(int i) { return "d" + std::to_string(i); }

// N simulators, the broker and the service polling every `pollSeconds`.
bool startSite(Site& site, int devices, int pollSeconds) {
  char pattern[] = "/tmp/lumvera-mqtt-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  site.dir = pattern;
  std::string config;
  for (int i = 0; i < devices; ++i) {
    const std::string d = site.dir + "/" + deviceId(i);
    std::filesystem::create_directories(d);
    site.sims.push_back(std::make_unique<SimulatorProcess>(
        LUMVERA_SIMULATOR, d, std::vector<std::string>{"--port", "2", "--pace", "--log-monotonic", "--seed", "7"}));
    std::string ready = site.sims.back()->nextLine();
    if (ready.rfind("ready", 0) != 0) return false;
    config += "[[device]]\nid = \"" + deviceId(i) + "\"\nport = \"" + d +
              "/com2\"\nclock = \"off\"\npoll_seconds = " + std::to_string(pollSeconds) + "\n";
  }
  std::filesystem::create_directories(site.dir + "/broker");
  site.broker = std::make_unique<MosquittoProcess>(site.dir + "/broker");
  if (!site.broker->running()) return false;
  config += "[mqtt]\nurl = \"mqtt://127.0.0.1:" + std::to_string(site.broker->port()) +
            "\"\nclient_id = \"lumvera-bench\"\ndiscovery_prefix = \"\"\n";
  std::ofstream(site.dir + "/lumvera.toml") << config;
  site.client = std::make_unique<TestClient>(site.broker->port(), "lumvera-bench-client");
  site.client->subscribe("lumvera/+/result");
  site.client->subscribe("lumvera/+/state");
  site.serve = std::make_unique<ServeProcess>(LUMVERA_PROGRAM, site.dir + "/lumvera.toml", site.dir + "/serve.log");
  return site.serve->waitForLog("kapcsolódva a brókerhez", 1, std::chrono::seconds(30));
}

void stopSite(Site& site) {
  site.serve.reset();
  site.client.reset();
  site.broker.reset();
  site.sims.clear();
  std::error_code ec;
  std::filesystem::remove_all(site.dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  int devices = 32, commands = 160, seconds = 90;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--devices")) devices = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--commands")) commands = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
  }
  std::printf("MQTT bridge: %d simulated devices (1200 baud 8E2, paced), one service, one broker\n\n", devices);

  // Commands to idle devices: each waits for its answer before the next.
  std::vector<double> commandMs, refusalMs;
  long rssCommands = -1;
  {
    Site site;
    if (!startSite(site, devices, 3600)) {
      std::fprintf(stderr, "the site did not start (%s)\n", site.dir.c_str());
      return 1;
    }
    // The first polls are done once every device's state came.
    for (int i = 0; i < devices; ++i)
      site.client->waitFor("lumvera/" + deviceId(i) + "/state", 0, std::chrono::seconds(60));
    std::map<std::string, std::size_t> answers;
    for (int k = 0; k < commands; ++k) {
      const int d = k % devices;
      const std::string id = deviceId(d);
      const double t0 = monotonicMs(Clock::now());
      site.client->publish("lumvera/" + id + "/refresh", "");
      if (!site.client->waitFor("lumvera/" + id + "/result", answers[id]++, std::chrono::seconds(30))) continue;
      // The log gives whole milliseconds.
      for (double t : logTimes(site.simLog(d), "rx 0A"))
        if (t >= t0 - 1.0) {
          t = std::max(t, t0);
          commandMs.push_back(t - t0);
          break;
        }
    }
    // The bridge alone: a command refused on arrival, publish to its answer.
    for (int k = 0; k < commands; ++k) {
      const std::string id = deviceId(k % devices);
      const auto t0 = Clock::now();
      site.client->publish("lumvera/" + id + "/set", "{}");
      auto r = site.client->waitFor("lumvera/" + id + "/result", answers[id]++, std::chrono::seconds(30));
      if (r) refusalMs.push_back(std::chrono::duration<double, std::milli>(r->at - t0).count());
    }
    rssCommands = peakRssKb(site.serve->pid());
    stopSite(site);
  }

  // Polls every 5 s: each state message against the poll before it on the line.
  std::vector<double> stateMs;
  long rssPolls = -1;
  {
    Site site;
    if (!startSite(site, devices, 5)) {
      std::fprintf(stderr, "the site did not start (%s)\n", site.dir.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    rssPolls = peakRssKb(site.serve->pid());
    const auto messages = site.client->messages();
    std::map<int, std::vector<double>> polls;
    for (int i = 0; i < devices; ++i) polls[i] = logTimes(site.simLog(i), "rx 0A");
    for (const Received& r : messages) {
      if (r.topic.size() < 7 || r.topic.compare(r.topic.size() - 6, 6, "/state") != 0) continue;
      const int d = std::atoi(r.topic.c_str() + std::strlen("lumvera/d"));
      const double at = monotonicMs(r.at);
      double poll = -1;
      for (double t : polls[d])
        if (t <= at) poll = t;
      if (poll >= 0 && at - poll < 5000) stateMs.push_back(at - poll);
    }
    stopSite(site);
  }

  const double readLineMs = 12 * kCharMs;  // request and the answer's 11 bytes
  std::printf("%-44s %8s %8s %8s %10s\n", "", "samples", "p50 ms", "p99 ms", "line ms");
  std::printf("%-44s %8zu %8.1f %8.1f %10.1f\n", "command publish -> first byte on the line", commandMs.size(),
              percentile(commandMs, 0.5), percentile(commandMs, 0.99), kCharMs);
  std::printf("%-44s %8zu %8.1f %8.1f %10s\n", "command publish -> its refusal (bridge alone)", refusalMs.size(),
              percentile(refusalMs, 0.5), percentile(refusalMs, 0.99), "-");
  std::printf("%-44s %8zu %8.1f %8.1f %10.1f\n", "poll on the line -> state at a subscriber", stateMs.size(),
              percentile(stateMs, 0.5), percentile(stateMs, 0.99), readLineMs);
  std::printf("\ncommand p99 beyond the line time: %.1f ms (target <= 20 ms)\n", percentile(commandMs, 0.99) - kCharMs);
  std::printf("poll -> state p99 beyond the exchange's line time: %.1f ms\n", percentile(stateMs, 0.99) - readLineMs);
  std::printf("service peak RSS: %ld kB with commands, %ld kB polling every 5 s (target <= 10240 kB)\n", rssCommands,
              rssPolls);
  return 0;
}
