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
#include "platform/command_line.h"
#include "platform/serial_posix.h"
#include "sim_device.h"
#include "sim_state.h"
#include "version.h"

namespace {

// Runs a simulated device on a serial line in a single-threaded poll loop. The command line is
// parsed once into options that the wire and the loop read; then the state is set up, the signal
// handlers are installed and the wire is opened, in that order. Bytes from the wire go to the
// device with the time they came, and bytes the device has due are written back one at a time.
// Signals reach the loop through a pipe, so a power cut or a stop runs between two polls and not
// in the handler. Log lines go to the log file or standard error, while standard output carries
// only what a waiting program looks for.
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
    "  --clock HH:MM[:SS] start the clock here, or \"invalid\": it shows no time until set\n"
    "                     (default: the host's local time; the clock in a state file wins)\n"
    "  --clock-offset S   start the clock S seconds (may be negative) off the host's\n"
    "                     local time instead\n"
    "  --clock-drift PPM  the clock runs fast by PPM parts per million (negative: slow;\n"
    "                     -999999 .. 1000000000, default: 0)\n"
    "  --frozen-clock     the clock does not run\n"
    "  --power-cut-clock HH:MM\n"
    "                     what the clock shows after a power cut (default: invalid)\n"
    "  --log FILE         log every frame in hex to FILE (default: standard error)\n"
    "  --log-monotonic    log times on the system's monotonic clock rather than from\n"
    "                     the start (for benchmarks that compare them with their own)\n"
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
    "--device), and again after each hang-up. SIGUSR1 cuts the power: what is half\n"
    "received or sent is dropped, the settings are the factory ones again, the clock\n"
    "shows --power-cut-clock, the state file is saved, and it prints \"power cut\".\n"
    "SIGTERM, SIGINT and SIGHUP end it; the link is removed then.\n"
    "  --help             this text\n"
    "  --version          the version\n";

// Filled by parseOptions and not changed after it. Wire keeps a reference to it, so it must
// outlive the wire.
struct Options {
  std::string dir = ".";
  int port = 2;
  std::string device;
  sim::DeviceConfig config;
  std::string statePath;
  std::string logPath;
  // The clock at start: the host's local time moved by clockOffsetUs, or clockUsOfDay
  // (microseconds of the day) when set, or no valid time.
  int64_t clockUsOfDay = -1;
  bool clockInvalid = false;
  int64_t clockOffsetUs = 0;
  // Kept apart from the value, so that an offset of 0 still counts as given and clashes with
  // --clock.
  bool clockOffsetSet = false;
  int64_t driftPpm = 0;
  int powerCutMinute = -1;  // -1: no valid time
  bool frozen = false;
  // Tells --seed 0 from no seed at all.
  bool seeded = false;
  bool monotonicLog = false;
};

// Status 2 marks a wrong command line; fatal ends with 1 for what fails later.
[[noreturn]] void usageError(const std::string& message) {
  fprintf(stderr, "mikrogep-sim: %s\n(see mikrogep-sim --help)\n", message.c_str());
  exit(2);
}

// Accepts the text only when the whole of it is a number in lo..hi: "12x" stops at the x, and an
// empty text, where strtol stops at once at the end, needs its own test. v is written even on
// failure, so callers must look at the result first.
bool parseInt(const std::string& s, long lo, long hi, long& v) {
  char* end = nullptr;
  errno = 0;
  v = strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == 0 && errno == 0 && v >= lo && v <= hi;
}

// "HH:MM" (or "HH:MM:SS" when seconds are allowed) to the second of the day; -1 if not.
int parseTimeOfDay(const std::string& v, bool withSeconds) {
  // %n stores how many characters were read so far and does not count as a field. "07:05:09" sets
  // used to 5 and then 8, its full length, and gives 25509; "07:05:" ends with used at 5 of 6
  // characters and is refused.
  int h = -1, m = -1, sec = 0, used = 0;
  int fields = sscanf(v.c_str(), "%2d:%2d%n:%2d%n", &h, &m, &used, &sec, &used);
  if (fields < 2 || (fields == 3 && !withSeconds) || static_cast<size_t>(used) != v.size()) return -1;
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return -1;
  return (h * 60 + m) * 60 + sec;
}

// Tries the text as an index, then as a name: "8E2" fails as a number at the E and is looked up.
// Only stop bits and parity are taken over; the speed in line stays, and on failure line is
// untouched.
bool parseFormat(const std::string& s, platform::LineSettings& line) {
  long index = -1;
  if (!parseInt(s, 0, 5, index)) index = device::formatIndexByName(s);
  if (index < 0) return false;
  platform::LineSettings l = lineSettingsFor(lineControlFor(static_cast<int>(index)), line.baud);
  line.stopBits = l.stopBits;
  line.parity = l.parity;
  return true;
}

// Returns only with usable options: --help, --version and errors end the program here. Each value
// handler returns an empty text when it accepts the value, or else the reason for refusing it.
Options parseOptions(int argc, char** argv) {
  Options o;
  std::string formatText = "8E2";
  bool help = false, version = false;
  platform::CommandLine line({
      .unknownOption = [](const std::string& a) { return "unknown option " + a; },
      .needsValue = [](const std::string& a) { return a + " needs a value"; },
      .takesNoValue = [](const std::string& a) { return a + " takes no value"; },
      .unexpectedArgument = [](const std::string& a) { return "unexpected argument " + a; },
  });
  // A number option: in lo..hi, or the reason given.
  auto number = [](long lo, long hi, const char* reason, auto store) {
    // Captures by copy, because lo, hi, reason and store are gone by the time the handler runs.
    // The store functions themselves refer to o, which lives through the parse.
    return [=](const std::string& v) -> std::string {
      long n = 0;
      if (!parseInt(v, lo, hi, n)) return reason;
      store(n);
      return "";
    };
  };
  auto text = [](std::string& to) {
    return [&to](const std::string& v) -> std::string {
      to = v;
      return "";
    };
  };
  line.addFlag("--help", help);
  line.addFlag("--version", version);
  line.addFlag("--pace", o.config.pace);
  line.addFlag("--frozen-clock", o.frozen);
  line.addFlag("--log-monotonic", o.monotonicLog);
  line.addValue("--dir", text(o.dir));
  line.addValue("--port", number(1, 4, "1..4", [&](long n) { o.port = static_cast<int>(n); }));
  line.addValue("--device", text(o.device));
  line.addValue("--baud", [&](const std::string& v) -> std::string {
    long n = 0;
    if (!parseInt(v, 600, 9600, n) || (n != 600 && n != 1200 && n != 2400 && n != 4800 && n != 9600))
      return "600, 1200, 2400, 4800 or 9600";
    o.config.line.baud = static_cast<int>(n);
    return "";
  });
  line.addValue("--format", text(formatText));
  line.addValue("--state", text(o.statePath));
  line.addValue("--log", text(o.logPath));
  line.addValue("--clock", [&](const std::string& v) -> std::string {
    if (v == "invalid") {
      o.clockInvalid = true;
      return "";
    }
    int seconds = parseTimeOfDay(v, true);
    if (seconds < 0) return "HH:MM, HH:MM:SS or invalid";
    // 64-bit arithmetic is needed: 07:30 is 27,000 s, or 27,000,000,000 microseconds.
    o.clockUsOfDay = seconds * 1'000'000LL;
    return "";
  });
  line.addValue("--clock-offset", number(-7 * 86400, 7 * 86400, "seconds, at most a week", [&](long n) {
                  o.clockOffsetUs = n * 1'000'000LL;
                  o.clockOffsetSet = true;
                }));
  // The lower end is one short of -1,000,000 parts per million, at which the clock would stand
  // still.
  line.addValue("--clock-drift",
                number(-999'999, 1'000'000'000, "-999999..1000000000", [&](long n) { o.driftPpm = n; }));
  line.addValue("--power-cut-clock", [&](const std::string& v) -> std::string {
    if (v == "invalid") {
      o.powerCutMinute = -1;
      return "";
    }
    int seconds = parseTimeOfDay(v, false);
    if (seconds < 0) return "HH:MM or invalid";
    // Back from seconds to minutes: 06:30 gives 23400 and is kept as 390.
    o.powerCutMinute = seconds / 60;
    return "";
  });
  line.addValue("--fault", [&](const std::string& v) -> std::string {
    // Splits at the commas: "slow,short" gives "slow" with start moving to 5, then "short", where
    // no comma is left and the loop ends. With <= an empty item after a last comma is still handed
    // to parseFault rather than passed over. A repeated --fault adds to the kinds already there.
    size_t start = 0;
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      std::string name = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      sim::Fault f;
      if (!sim::parseFault(name, f)) return "unknown kind \"" + name + "\"";
      if (f != sim::Fault::None) o.config.faults.kinds.push_back(f);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return "";
  });
  line.addValue("--fault-rate", [&](const std::string& v) -> std::string {
    char* end = nullptr;
    double p = strtod(v.c_str(), &end);
    // Written as a negated range so that "nan", which strtod accepts, is refused too: every
    // comparison with it is false.
    if (v.empty() || *end != 0 || !(p >= 0 && p <= 1)) return "0..1";
    o.config.faults.rate = p;
    return "";
  });
  line.addValue("--fault-every", number(1, 1'000'000'000, "a positive number",
                                        [&](long n) { o.config.faults.every = static_cast<int>(n); }));
  line.addValue("--slow-ms", number(0, 600'000, "0..600000", [&](long n) { o.config.slowMs = static_cast<int>(n); }));
  line.addValue("--seed", number(0, 0xFFFFFFFFL, "a number", [&](long n) {
                  o.config.seed = static_cast<uint32_t>(n);
                  o.seeded = true;
                }));
  if (std::string error = line.parse(std::vector<std::string>(argv, argv + argc)); !error.empty()) usageError(error);
  if (help) {
    fputs(kUsage, stdout);
    exit(0);
  }
  if (version) {
    printf("mikrogep-sim %s\n", kLumveraVersion);
    exit(0);
  }
  // Done after the whole command line is read, so --baud and --format may come in either order.
  if (!parseFormat(formatText, o.config.line)) usageError("--format: 0..5 or 8N1 .. 8O2");
  if (o.clockOffsetSet && (o.clockInvalid || o.clockUsOfDay >= 0))
    usageError("--clock-offset and --clock exclude each other");
  // The process id makes the seeds differ between simulators started in the same second.
  if (!o.seeded) o.config.seed = static_cast<uint32_t>(time(nullptr) ^ getpid());
  return o;
}

int64_t microseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}
// For waiting and for log times, as setting the host's clock does not move it.
int64_t monotonicUs() { return microseconds(CLOCK_MONOTONIC); }
// What the device's clock runs by.
int64_t wallClockUs() { return microseconds(CLOCK_REALTIME); }

// The handler writes each signal's number to [1]; the loop polls [0].
int signalPipe[2] = {-1, -1};

// Does nothing but a write, which is allowed in a signal handler. errno is put back because the
// interrupted code may be about to read it. The pipe does not block, so a full one loses the byte
// rather than hanging the program.
void onSignal(int sig) {
  int saved = errno;
  auto c = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
  errno = saved;
}

FILE* logFile = stderr;
// Subtracted from the log times; 0 leaves them on the monotonic clock itself.
int64_t startUs = 0;

// Seconds and milliseconds since startUs: 12,345,678 microseconds print as 12.345. Each line is
// flushed, so that a reader of the file sees it at once.
void logLine(const std::string& text) {
  int64_t ms = (monotonicUs() - startUs) / 1000;
  fprintf(logFile, "%6lld.%03lld %s\n", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000),
          text.c_str());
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
  // With the defaults the link is ./com2.
  explicit Wire(const Options& o) : o_(o) { link_ = o.dir + "/com" + std::to_string(o.port); }
  ~Wire() { close(); }

  void open() {
    if (!o_.device.empty())
      openDevice();
    else
      openPty();
  }

  // May be called again, as main's call and then the destructor's do: the descriptors are -1 and
  // the device is released after the first. The link is left alone, for unpublish or the next open
  // to deal with.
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
    // No name means no pty was published, as with --device. close() keeps the name, so this works
    // after it.
    if (slaveName_.empty()) return;
    char target[4096];
    ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    // Another simulator may have put its own link in this place meanwhile; then the target differs
    // and the link stays. readlink does not terminate the text, hence the length.
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slaveName_) unlink(link_.c_str());
  }

  // Changes when the wire is reopened, so callers ask again rather than keep it.
  int fd() const { return o_.device.empty() ? master_ : device_->fd(); }

  bool clientLineMatches() const {
    // On a real line a wrong setting garbles bytes by itself.
    return !o_.device.empty() || sim::lineSettingsMatch(slave_, o_.config.line);
  }

 private:
  void openPty() {
    // O_NOCTTY keeps the pty from becoming this program's controlling terminal, whose hang-up
    // would send it SIGHUP.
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
    // Set before the link appears, so a client cannot open the line in its initial state.
    termios t{};
    if (tcgetattr(slave_, &t) != 0 || !platform::makeRawLine(t, o_.config.line) || tcsetattr(slave_, TCSANOW, &t) != 0)
      fatal(slaveName_ + ": cannot set the line: " + std::strerror(errno));
    // A write to a full pty then fails at once instead of stopping the loop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    // The link is made under a name of this process's own and renamed into place, which replaces
    // an old link in one step; symlink alone fails when the name exists. The unlink first clears a
    // leftover from an earlier process with the same id.
    std::string tmp = o_.dir + "/.com" + std::to_string(o_.port) + ".tmp." + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0) {
      // Kept for the message, as unlink may change errno.
      int err = errno;
      unlink(tmp.c_str());
      fatal(link_ + ": " + std::strerror(err));
    }
    printf("ready com%d -> %s\n", o_.port, name);
    // Printed once the link is in place, and flushed because standard output is buffered when it
    // is a pipe: a program waiting for this line can open the link as soon as it has it.
    fflush(stdout);
    logLine("ready on " + slaveName_ + " as " + link_);
  }

  // Also serves the reopening after a hang-up, when the same path is opened and configured afresh.
  // No link is made.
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

// The host's local time of day at nowUs, in microseconds.
int64_t hostUsOfDay(int64_t nowUs) {
  time_t t = static_cast<time_t>(nowUs / 1'000'000);
  tm lt{};
  localtime_r(&t, &lt);
  // The fraction of the second is added from nowUs, since tm holds whole seconds: 01:02:03 and a
  // quarter gives 3,723,250,000.
  return ((lt.tm_hour * 60LL + lt.tm_min) * 60 + lt.tm_sec) * 1'000'000 + nowUs % 1'000'000;
}

// The device drops its half-done exchange before the state changes. "power cut" is printed last,
// after the attempt to save, so a test that waits for it can then look at the state file. A failed
// save is only logged.
void cutPower(const Options& o, sim::SimState& state, sim::SimDevice& dev) {
  dev.reset();
  state.cutPower(o.powerCutMinute, wallClockUs());
  char clock[16] = "invalid";
  if (o.powerCutMinute >= 0) snprintf(clock, sizeof clock, "%02d:%02d", o.powerCutMinute / 60, o.powerCutMinute % 60);
  logLine(std::string("power cut: factory settings, clock ") + clock);
  std::string error;
  if (!o.statePath.empty() && !sim::saveState(o.statePath, state, error)) logLine("cannot save the state: " + error);
  printf("power cut\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  startUs = monotonicUs();
  Options o = parseOptions(argc, argv);
  if (o.monotonicLog) startUs = 0;
  if (!o.logPath.empty()) {
    // Appends, so the log of an earlier run is kept.
    logFile = fopen(o.logPath.c_str(), "a");
    if (!logFile) fatal(o.logPath + ": " + std::strerror(errno));
  }

  sim::SimState state;
  state.driftPpm = o.driftPpm;
  const int64_t startWallUs = wallClockUs();
  // The time shown and the moment it belongs to come from the same reading of the host's clock, so
  // the time spent in between does not shift it.
  state.showTime(o.clockUsOfDay >= 0 ? o.clockUsOfDay : hostUsOfDay(startWallUs) + o.clockOffsetUs, startWallUs);
  state.clockValid = !o.clockInvalid;
  std::string error;
  // Loaded after the clock options are applied, so that a clock in the file wins over them.
  if (!o.statePath.empty() && !sim::loadState(o.statePath, state, error)) fatal(error);
  // Set after the load, so the option decides.
  state.frozen = o.frozen;

  // The pipe must exist before the handlers that write to it, and the handlers before wire.open()
  // prints "ready": whoever reads that line may send a signal at once.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) fatal("pipe");
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaction(s, &sa, nullptr);
  // A write to a broken pipe then returns an error instead of ending the program.
  signal(SIGPIPE, SIG_IGN);

  sim::SimDevice dev(o.config, state, logLine);
  Wire wire(o);
  wire.open();

  for (;;) {
    int64_t now = monotonicUs();
    int64_t wake = dev.nextWakeUs();
    int timeoutMs = -1;
    // Rounded up to whole milliseconds: 1500 microseconds wait 2 ms. Rounded down, a wait under 1
    // ms would become 0 and the loop would spin until the time came. A negative wake leaves -1, a
    // poll without a limit.
    if (wake >= 0) timeoutMs = wake <= now ? 0 : static_cast<int>((wake - now + 999) / 1000);
    pollfd fds[2] = {{wire.fd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    int r = poll(fds, 2, timeoutMs);
    // An interrupted poll leaves revents at the zeros set above, so this round finds no input; the
    // signal's byte ends the next poll at once.
    if (r < 0 && errno != EINTR) fatal(std::string("poll: ") + std::strerror(errno));
    if (fds[1].revents & POLLIN) {
      char signals[16];
      ssize_t got = read(signalPipe[0], signals, sizeof signals);
      bool stop = false;
      // All signals read are handled before the loop ends, so a SIGUSR1 that comes together with a
      // SIGTERM still cuts the power.
      for (ssize_t i = 0; i < got; ++i) {
        if (signals[i] == SIGUSR1)
          cutPower(o, state, dev);
        else
          stop = true;
      }
      if (stop) break;
      // Polls anew, as the power cut may have changed the device's next wake time; input on the
      // wire stays there to be read.
      continue;
    }

    // Read again, since the poll may have slept for long.
    now = monotonicUs();
    const int64_t wallUs = wallClockUs();
    if (fds[0].revents & POLLIN) {
      uint8_t buf[256];
      ssize_t n = read(wire.fd(), buf, sizeof buf);
      // Checked once for the whole chunk, with the client's settings as they are now. A failed
      // read gives n below 0, and no byte is passed on.
      bool matches = n > 0 && wire.clientLineMatches();
      for (ssize_t i = 0; i < n; ++i) dev.receive(buf[i], now, wallUs, matches);
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Only a serial device can do this (our own slave keeps the pty up): wait for it.
      struct timespec pause = {0, 100'000'000};
      // The condition lasts, so without the pause poll would return at once again and again.
      nanosleep(&pause, nullptr);
    }
    // An accepted upload is saved before its acknowledgement goes out: a client that
    // has the acknowledgement finds the state file written.
    if (dev.takeStateChanged() && !o.statePath.empty()) {
      if (!sim::saveState(o.statePath, state, error)) logLine("cannot save the state: " + error);
    }
    dev.expire(now);
    sim::Output out;
    // The time is read anew for each byte, so what falls due while others are written goes out in
    // the same round.
    while (dev.due(monotonicUs(), out)) {
      if (out.hangup) {
        logLine("hang-up");
        // The device forgets the exchange before the new line opens, so no rest of the old frame
        // reaches it. On a pty the client must open the link again to get the new one.
        dev.reset();
        wire.close();
        wire.open();
        break;
      }
      // The byte is dropped, not tried again, so a client that does not read cannot delay the
      // bytes after it.
      if (write(wire.fd(), &out.byte, 1) != 1) logLine("byte lost: the client does not read");
    }
  }
  logLine("stopped");
  wire.close();
  wire.unpublish();
  return 0;
}
