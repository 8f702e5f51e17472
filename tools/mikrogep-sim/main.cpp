// mikrogep-sim: plays the thermostat on a pseudo terminal (published as a comN link) or
// on a serial device, for the program's tests, demos and benchmarks.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "device/driver.h"
#include "device/line_names.h"
#include "device/port_text.h"
#include "platform/serial_posix.h"
#include "sim_device.h"
#include "sim_state.h"
#include "version.h"

namespace {

const char kUsage[] =
    "usage: mikrogep-sim [options]\n"
    "Plays the Mikrogep thermostat on a serial line.\n"
    "\n"
    "Line:\n"
    "  --dir DIR          directory for the link (default: .)\n"
    "  --port N           link name comN, N = 1..4 (default: 2)\n"
    "  --device PATH      use this serial device instead of a pseudo terminal\n"
    "  --baud B           600, 1200, 2400, 4800 or 9600 (default: 1200)\n"
    "  --format F         0..5 or 8N1, 8N2, 8E1, 8E2, 8O1, 8O2 (default: 8E2)\n"
    "                     On a pty the client's speed and stop bits are checked against\n"
    "                     these (a pty keeps no parity); on a mismatch only noise comes back.\n"
    "  --pace             send one byte per character time of the line\n"
    "\n"
    "Device:\n"
    "  --state FILE       load settings and clock from FILE at start, save after each\n"
    "                     accepted upload (replaced atomically)\n"
    "  --clock HH:MM      start the clock here (default: the host's local time; the\n"
    "                     clock in a state file wins)\n"
    "  --frozen-clock     the clock does not run\n"
    "  --log FILE         log every frame in hex to FILE (default: standard error)\n"
    "\n"
    "Faults (an exchange starts with each request byte 0x0A or 0x0C):\n"
    "  --fault K[,K...]   silent    no answer\n"
    "                     garbage   noise instead of the answer\n"
    "                     badsum    read frame with a wrong checksum\n"
    "                     noack     upload rejected, no acknowledgement\n"
    "                     wrongack  upload rejected, 0x5A instead of 0x55\n"
    "                     slow      answer only after --slow-ms\n"
    "                     short     read frame cut off after six data bytes\n"
    "                     hangup    hang up in the middle of a frame (then a new pty\n"
    "                               is published under the same link)\n"
    "                     misstore  upload acknowledged, but its first settings byte\n"
    "                               is kept one too high\n"
    "                     flood     noise without a pause for 2.5 s, longer than a\n"
    "                               handshake waits (a babbling device or cable)\n"
    "                     With several kinds, each faulty exchange picks one at random.\n"
    "  --fault-rate P     an exchange is faulty with probability P (0..1)\n"
    "  --fault-every N    every Nth exchange is faulty\n"
    "                     (neither: every exchange is faulty)\n"
    "  --slow-ms MS       delay of the slow fault (default: 300)\n"
    "  --seed N           random seed for faults and noise (default: from the time)\n"
    "\n"
    "On start it prints one line, \"ready comN -> /dev/pts/M\" (or \"ready PATH\" with\n"
    "--device), and again after each hang-up. SIGTERM, SIGINT and SIGHUP end it; the\n"
    "link is removed then.\n"
    "  --help             this text\n"
    "  --version          the version\n";

struct Options {
  std::string dir = ".";
  int port = 2;
  std::string device;
  sim::DeviceConfig config;
  std::string statePath;
  std::string logPath;
  int clockMinutes = -1;
  bool frozen = false;
  bool seeded = false;
};

[[noreturn]] void usageError(const std::string& message) {
  fprintf(stderr, "mikrogep-sim: %s\n(see mikrogep-sim --help)\n", message.c_str());
  exit(2);
}

bool parseInt(const std::string& s, long lo, long hi, long& v) {
  char* end = nullptr;
  errno = 0;
  v = strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == 0 && errno == 0 && v >= lo && v <= hi;
}

bool parseFormat(const std::string& s, platform::LineSettings& line) {
  long index = -1;
  if (!parseInt(s, 0, 5, index)) index = device::formatIndexByName(s);
  if (index < 0) return false;
  platform::LineSettings l = lineSettingsFor(lineControlFor(static_cast<int>(index)), line.baud);
  line.stopBits = l.stopBits;
  line.parity = l.parity;
  return true;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  std::string formatText = "8E2";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    auto flag = [&](const char* name) {
      if (arg != name) return false;
      if (eq != std::string::npos) usageError(arg + " takes no value");
      return true;
    };
    auto option = [&](const char* name) {
      if (arg != name) return false;
      if (eq == std::string::npos) {
        if (i + 1 >= argc) usageError(arg + " needs a value");
        value = argv[++i];
      }
      return true;
    };
    long n = 0;
    if (flag("--help")) {
      fputs(kUsage, stdout);
      exit(0);
    } else if (flag("--version")) {
      printf("mikrogep-sim %s\n", kLumveraVersion);
      exit(0);
    } else if (flag("--pace")) {
      o.config.pace = true;
    } else if (flag("--frozen-clock")) {
      o.frozen = true;
    } else if (option("--dir")) {
      o.dir = value;
    } else if (option("--port")) {
      if (!parseInt(value, 1, 4, n)) usageError("--port: 1..4");
      o.port = static_cast<int>(n);
    } else if (option("--device")) {
      o.device = value;
    } else if (option("--baud")) {
      if (!parseInt(value, 1, 1'000'000, n) || (n != 600 && n != 1200 && n != 2400 && n != 4800 && n != 9600))
        usageError("--baud: 600, 1200, 2400, 4800 or 9600");
      o.config.line.baud = static_cast<int>(n);
    } else if (option("--format")) {
      formatText = value;
    } else if (option("--state")) {
      o.statePath = value;
    } else if (option("--log")) {
      o.logPath = value;
    } else if (option("--clock")) {
      int h = -1, m = -1;
      char extra = 0;
      if (sscanf(value.c_str(), "%d:%d%c", &h, &m, &extra) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
        usageError("--clock: HH:MM");
      o.clockMinutes = h * 60 + m;
    } else if (option("--fault")) {
      size_t start = 0;
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        sim::Fault f;
        if (!sim::parseFault(name, f)) usageError("--fault: unknown kind \"" + name + "\"");
        if (f != sim::Fault::none) o.config.faults.kinds.push_back(f);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (option("--fault-rate")) {
      char* end = nullptr;
      double p = strtod(value.c_str(), &end);
      if (value.empty() || *end != 0 || !(p >= 0 && p <= 1)) usageError("--fault-rate: 0..1");
      o.config.faults.rate = p;
    } else if (option("--fault-every")) {
      if (!parseInt(value, 1, 1'000'000'000, n)) usageError("--fault-every: a positive number");
      o.config.faults.every = static_cast<int>(n);
    } else if (option("--slow-ms")) {
      if (!parseInt(value, 0, 600'000, n)) usageError("--slow-ms: 0..600000");
      o.config.slowMs = static_cast<int>(n);
    } else if (option("--seed")) {
      if (!parseInt(value, 0, 0xFFFFFFFFL, n)) usageError("--seed: a number");
      o.config.seed = static_cast<uint32_t>(n);
      o.seeded = true;
    } else {
      usageError("unknown option " + arg);
    }
  }
  if (!parseFormat(formatText, o.config.line)) usageError("--format: 0..5 or 8N1 .. 8O2");
  if (!o.seeded) o.config.seed = static_cast<uint32_t>(time(nullptr) ^ getpid());
  return o;
}

int64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  int saved = errno;
  char c = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
  errno = saved;
}

FILE* logFile = stderr;
int64_t startUs = 0;

void logLine(const std::string& text) {
  int64_t ms = (monotonicUs() - startUs) / 1000;
  fprintf(logFile, "%6lld.%03lld %s\n", static_cast<long long>(ms / 1000),
          static_cast<long long>(ms % 1000), text.c_str());
  fflush(logFile);
}

[[noreturn]] void fatal(const std::string& message) {
  fprintf(stderr, "mikrogep-sim: %s\n", message.c_str());
  exit(1);
}

// The line the device sits on: a pty we own (the client opens its slave through the
// link) or a serial device.
class Wire {
 public:
  explicit Wire(const Options& o) : o_(o) {
    link_ = o.dir + "/com" + std::to_string(o.port);
  }
  ~Wire() { close(); }

  void open() {
    if (!o_.device.empty())
      openDevice();
    else
      openPty();
  }

  void close() {
    if (!o_.device.empty()) {
      device_.reset();
    } else {
      if (master_ >= 0) ::close(master_);
      if (slave_ >= 0) ::close(slave_);
    }
    master_ = slave_ = -1;
  }

  // Removes the link if it is still ours.
  void unpublish() {
    if (slaveName_.empty()) return;
    char target[4096];
    ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slaveName_) unlink(link_.c_str());
  }

  int fd() const { return o_.device.empty() ? master_ : device_->fd(); }

  bool clientLineMatches() const {
    // On a real line a wrong setting garbles bytes by itself.
    return !o_.device.empty() || sim::lineSettingsMatch(slave_, o_.config.line);
  }

 private:
  void openPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      fatal(std::string("cannot create a pseudo terminal: ") + std::strerror(errno));
    const char* name = ptsname(master_);
    if (!name) fatal(std::string("ptsname: ") + std::strerror(errno));
    slaveName_ = name;
    // Our own slave descriptor keeps the pty alive while clients come and go; it is
    // never read, so everything the client writes reaches the master.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fatal(slaveName_ + ": " + std::strerror(errno));
    termios t{};
    if (tcgetattr(slave_, &t) != 0 || !platform::makeRawLine(t, o_.config.line) ||
        tcsetattr(slave_, TCSANOW, &t) != 0)
      fatal(slaveName_ + ": cannot set the line: " + std::strerror(errno));
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    std::string tmp = o_.dir + "/.com" + std::to_string(o_.port) + ".tmp." + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0) {
      int err = errno;
      unlink(tmp.c_str());
      fatal(link_ + ": " + std::strerror(err));
    }
    printf("ready com%d -> %s\n", o_.port, name);
    fflush(stdout);
    logLine("ready on " + slaveName_ + " as " + link_);
  }

  void openDevice() {
    platform::SerialFault fault;
    device_ = platform::PosixSerialLine::openPath(o_.device, "", o_.device, fault);
    if (!device_) fatal(o_.device + ": " + device::portFaultReason(fault));
    if (!device_->configure(o_.config.line)) fatal(o_.device + ": " + device::portFaultReason(device_->fault()));
    printf("ready %s\n", o_.device.c_str());
    fflush(stdout);
    logLine("ready on " + o_.device);
  }

  const Options& o_;
  std::string link_;
  std::string slaveName_;
  int master_ = -1, slave_ = -1;
  std::unique_ptr<platform::PosixSerialLine> device_;
};

void setClockFromHost(sim::SimState& state, int64_t epoch) {
  time_t t = static_cast<time_t>(epoch);
  tm lt{};
  localtime_r(&t, &lt);
  state.setClock(lt.tm_hour * 60 + lt.tm_min, epoch - lt.tm_sec);
}

}  // namespace

int main(int argc, char** argv) {
  startUs = monotonicUs();
  Options o = parseOptions(argc, argv);
  if (!o.logPath.empty()) {
    logFile = fopen(o.logPath.c_str(), "a");
    if (!logFile) fatal(o.logPath + ": " + std::strerror(errno));
  }

  sim::SimState state;
  int64_t epoch = time(nullptr);
  setClockFromHost(state, epoch);
  if (o.clockMinutes >= 0) state.setClock(o.clockMinutes, epoch);
  std::string error;
  if (!o.statePath.empty() && !sim::loadState(o.statePath, state, error)) fatal(error);
  state.frozen = o.frozen;

  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) fatal("pipe");
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sim::SimDevice dev(o.config, state, logLine);
  Wire wire(o);
  wire.open();

  for (;;) {
    int64_t now = monotonicUs();
    int64_t wake = dev.nextWakeUs();
    int timeoutMs = -1;
    if (wake >= 0) timeoutMs = wake <= now ? 0 : static_cast<int>((wake - now + 999) / 1000);
    pollfd fds[2] = {{wire.fd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    int r = poll(fds, 2, timeoutMs);
    if (r < 0 && errno != EINTR) fatal(std::string("poll: ") + std::strerror(errno));
    if (fds[1].revents & POLLIN) break;

    now = monotonicUs();
    epoch = time(nullptr);
    if (fds[0].revents & POLLIN) {
      uint8_t buf[256];
      ssize_t n = read(wire.fd(), buf, sizeof buf);
      bool matches = n > 0 && wire.clientLineMatches();
      for (ssize_t i = 0; i < n; ++i) dev.receive(buf[i], now, epoch, matches);
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Only a serial device can do this (our own slave keeps the pty up): wait for it.
      struct timespec pause = {0, 100'000'000};
      nanosleep(&pause, nullptr);
    }
    // An accepted upload is saved before its acknowledgement goes out: a client that
    // has the acknowledgement finds the state file written.
    if (dev.takeStateChanged() && !o.statePath.empty()) {
      if (!sim::saveState(o.statePath, state, error)) logLine("cannot save the state: " + error);
    }
    dev.expire(now);
    sim::Output out;
    while (dev.due(monotonicUs(), out)) {
      if (out.hangup) {
        logLine("hang-up");
        dev.reset();
        wire.close();
        wire.open();
        break;
      }
      if (write(wire.fd(), &out.byte, 1) != 1) logLine("byte lost: the client does not read");
    }
  }
  logLine("stopped");
  wire.close();
  wire.unpublish();
  return 0;
}
