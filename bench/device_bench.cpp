// Device-link figures (prints a table; asserts nothing): the read exchange, the settings
// upload and the clock upload through the real driver and the POSIX serial line against
// the simulator pacing its bytes at the line's character time, at 600, 2400 and 9600
// baud, beside the line-rate limit; how long a silent device takes to give " Timeout!";
// and the read exchange and settings upload over RFC 2217 through the real ser2net on
// loopback beside the same exchanges on the direct pty (target: 1.1 x direct + 2 ms).
//
// Usage: lumvera-device-bench [--sim PATH] [--reps N] [--timeout-reps N] [--format 8E2|8N1]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/driver.h"
#include "device/protocol.h"
#include "mikrogep-sim/ser2net_process.h"
#include "mikrogep-sim/sim_process.h"
#include "platform/clock.h"
#include "platform/serial_posix.h"
#include "platform/terminal.h"

namespace {

// Nobody at the keyboard: no key ever stops an exchange.
class NoKeys final : public platform::KeyProbe {
 public:
  bool keyWaiting() override { return false; }
  bool discardKey() override { return false; }
  int pollFd() const override { return -1; }
};

struct Speed {
  int baud;
  int index;  // row of the driver's speed table
  int reps;
};

struct Row {
  std::string exchange;
  int baud = 0;
  int reps = 0;
  int failed = 0;
  int bytes = 0;
  double medianMs = 0, worstMs = 0, limitMs = 0;
  double floorMs = 0;  // what the pty run cannot go below: the device's pacing and pauses
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs one exchange reps times; ok tells whether a run succeeded.
Row measure(const std::string& name, int baudRate, int reps, int bytes, double limitMs, double floorMs,
            const std::function<bool()>& exchange) {
  Row r{name, baudRate, reps, 0, bytes, 0, 0, limitMs, floorMs};
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = exchange();
    times.push_back(msSince(t0));
    if (!ok) ++r.failed;
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    size_t n = times.size();
    r.medianMs = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    r.worstMs = times.back();
  }
  return r;
}

void printRow(const Row& r) {
  printf("%-24s %5d %4d %4d %5d %9.1f %9.1f %9.1f %7.2f %7.2f %8.1f\n", r.exchange.c_str(), r.baud, r.reps, r.failed,
         r.bytes, r.medianMs, r.worstMs, r.limitMs, r.medianMs / r.limitMs, r.worstMs / r.limitMs,
         r.medianMs - r.floorMs);
  fflush(stdout);
}

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: lumvera-device-bench [--sim PATH] [--reps N] [--timeout-reps N] "
          "[--format 8E2|8N1]\n");
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string simulator = LUMVERA_SIMULATOR;
  int reps = 20, timeoutReps = 3;
  std::string formatName = "8E2";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    if (a == "--sim")
      simulator = argv[++i];
    else if (a == "--reps")
      reps = std::max(1, atoi(argv[++i]));
    else if (a == "--timeout-reps")
      timeoutReps = std::max(0, atoi(argv[++i]));
    else if (a == "--format")
      formatName = argv[++i];
    else
      usage();
  }
  int formatIndex;
  if (formatName == "8E2")
    formatIndex = 3;
  else if (formatName == "8N1")
    formatIndex = 0;
  else
    usage();

  char tmpl[] = "/tmp/lumvera-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  // Ports are looked up in the temporary directory only, never among the system's.
  platform::PosixSerialOpener opener(dir, false);
  NoKeys keys;
  platform::SystemClock clock;

  const Speed speeds[] = {{600, 0, std::max(1, reps / 2)}, {2400, 2, reps}, {9600, 4, reps}};
  const int bits = characterBits(lineSettingsFor(lcrTable[formatIndex], 1200));
  const int pause = device::kUploadPauseMs;
  // Bytes on the wire: request + answer + frame; uploads: request + echo + frame + ack.
  const int readBytes = 1 + 1 + device::kFrameSize, uploadBytes = 1 + 1 + device::kFrameSize + 1;

  printf("Device link, %s (%d bits per character), simulator pacing at the line rate\n", formatName.c_str(), bits);
  printf("%-24s %5s %4s %4s %5s %9s %9s %9s %7s %7s %8s\n", "exchange", "baud", "n", "fail", "bytes", "median ms",
         "worst ms", "limit ms", "ratio", "worst/l", "over ms");
  int setupFailures = 0;
  std::optional<device::Driver> driver;  // a fresh one for each programming
  auto program = [&](const Speed& s, int portIndex = 1) {
    driver.emplace(opener, keys, clock);
    driver->port(portIndex);
    driver->sebes(s.index);
    driver->format(formatIndex);
    driver->setmodem();
    return driver->portError().empty();
  };
  auto charMs = [&](int lineBaud) { return bits * 1000.0 / lineBaud; };

  for (const Speed& s : speeds) {
    SimulatorProcess sim(simulator, dir,
                         {"--port", "2", "--pace", "--baud", std::to_string(s.baud), "--format", formatName,
                          "--frozen-clock", "--clock", "12:30", "--seed", "1"});
    if (sim.nextLine().rfind("ready ", 0) != 0 || !program(s)) {
      fprintf(stderr, "%d baud: the simulator or the port did not come up: %s\n", s.baud,
              driver ? driver->portError().c_str() : "");
      ++setupFailures;
      continue;
    }
    device::Bank bank{};
    const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
    device::readExchange(*driver, bank);  // warm-up: the line is open and settled
    // The simulator sends its first byte at once and each further one a character
    // time later; the PC's bytes cross the pty at once.
    const double c = charMs(s.baud);
    printRow(measure("read exchange", s.baud, s.reps, readBytes, readBytes * c, (1 + device::kFrameSize - 1) * c,
                     [&] { return device::readExchange(*driver, bank) == device::Outcome::Ok; }));
    printRow(measure("settings upload", s.baud, s.reps, uploadBytes, uploadBytes * c + 2 * pause, 2 * pause, [&] {
      device::Upload u = device::uploadSettings(*driver, bank, settings);
      return u.handshake == device::Outcome::Ok && u.frame == device::Outcome::Ok;
    }));
    printRow(measure("clock upload", s.baud, s.reps, uploadBytes, uploadBytes * c + pause, pause, [&] {
      device::Upload u = device::uploadClock(*driver, bank, 0x30, 0x12);
      return u.handshake == device::Outcome::Ok && u.frame == device::Outcome::Ok;
    }));
  }

  // A silent device: the read's handshake gives up after kSyncTimeouts receive bounds,
  // each running from when the resent request byte has left the line.
  for (const Speed& s : speeds) {
    if (timeoutReps == 0) break;
    SimulatorProcess sim(simulator, dir,
                         {"--port", "2", "--pace", "--baud", std::to_string(s.baud), "--format", formatName, "--fault",
                          "silent", "--seed", "1"});
    if (sim.nextLine().rfind("ready ", 0) != 0 || !program(s)) {
      ++setupFailures;
      continue;
    }
    device::Bank bank{};
    double limit = kSyncTimeouts * (kReceiveBoundUs / 1000.0 + charMs(s.baud));
    printRow(measure("silent: until Timeout!", s.baud, timeoutReps, kSyncTimeouts, limit, limit,
                     [&] { return device::readExchange(*driver, bank) == device::Outcome::Timeout; }));
  }
  driver.reset();

  // The same exchanges over RFC 2217: ser2net on 127.0.0.1 serves the simulator's pty
  // (com3), named by the file com2; each run alternates the direct pty and the server.
  printf("\nRFC 2217 through ser2net on loopback beside the direct pty, %s\n", formatName.c_str());
  printf("%-24s %5s %4s %4s %10s %10s %7s %10s %4s\n", "exchange", "baud", "n", "fail", "direct ms", "rfc2217 ms",
         "ratio", "target ms", "met");
  std::string line = formatName == "8N1" ? "n81" : "e82";
  for (const Speed& s : speeds) {
    SimulatorProcess sim(simulator, dir,
                         {"--port", "3", "--pace", "--baud", std::to_string(s.baud), "--format", formatName,
                          "--frozen-clock", "--clock", "12:30", "--seed", "1"});
    std::string ready = sim.nextLine();
    size_t arrow = ready.find(" -> ");
    if (arrow == std::string::npos) {
      ++setupFailures;
      continue;
    }
    Ser2netProcess server(dir, ready.substr(arrow + 4), true, std::to_string(s.baud) + line);
    if (!server.running()) {
      fprintf(stderr, "ser2net did not come up: %s\n", server.log().c_str());
      ++setupFailures;
      continue;
    }
    { std::ofstream(dir + "/com2") << server.url() << "\n"; }
    device::Bank bank{};
    const uint8_t settings[8] = {0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C};
    auto read = [&] { return device::readExchange(*driver, bank) == device::Outcome::Ok; };
    auto upload = [&] {
      device::Upload u = device::uploadSettings(*driver, bank, settings);
      return u.handshake == device::Outcome::Ok && u.frame == device::Outcome::Ok;
    };
    for (auto [name, exchange] :
         {std::pair<const char*, std::function<bool()>>{"read exchange", read}, {"settings upload", upload}}) {
      std::vector<double> directMs, netMs;
      int failed = 0;
      for (int i = 0; i < s.reps; ++i) {
        for (int portIndex : {2, 1}) {
          driver.reset();
          // The direct run waits until ser2net has let go of the pty after the last
          // network run (it would take the device's answer).
          for (int wait = 0; portIndex == 2 && server.holdsDevice() && wait < 200; ++wait) usleep(5'000);
          if (!program(s, portIndex)) {
            ++failed;
            continue;
          }
          Row r = measure(name, s.baud, 1, 0, 1, 0, exchange);
          failed += r.failed;
          (portIndex == 2 ? directMs : netMs).push_back(r.medianMs);
        }
      }
      auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
      };
      double d = median(directMs), n = median(netMs), target = 1.1 * d + 2;
      printf("%-24s %5d %4d %4d %10.1f %10.1f %7.3f %10.1f %4s\n", name, s.baud, s.reps, failed, d, n,
             d > 0 ? n / d : 0, target, n <= target ? "yes" : "no");
      fflush(stdout);
    }
    driver.reset();
    std::remove((dir + "/com2").c_str());
  }
  printf("ratio = rfc2217 median / direct median; target: at most 1.1 x direct + 2 ms.\n\n");

  printf(
      "limit: bytes x %d bits / baud, plus %d ms before the frame and %d ms before the ack\n"
      "(settings upload) or %d ms before the ack (clock upload); silent: %d x (%lld ms bound +\n"
      "one character) with the resent request as 'bytes'. ratio = median / limit (target <= 1.2).\n"
      "On a pty the PC's own bytes leave at once, so the measured time can be below the limit;\n"
      "over = median - what the pty run cannot go below (the simulator's pacing of its own\n"
      "bytes, the first at once, and the pauses; for the silent device the limit itself).\n"
      "fail: runs whose outcome was not the expected one (ok; Timeout for the silent device).\n",
      bits, pause, pause, pause, kSyncTimeouts, static_cast<long long>(kReceiveBoundUs / 1000));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return setupFailures ? 1 : 0;
}
