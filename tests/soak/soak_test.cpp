// Soak and fault run: the whole program on the headless terminal, its device dialog
// driven by keys through many exchanges of all four kinds against a simulator that
// injects random faults (no answer, noise, bad checksums, rejected frames, cut-off
// frames, slow answers, hang-ups followed by a new pty under the same link, floods of
// noise longer than a handshake waits), with spells of a device that does not answer
// at all (the simulator stopped), now and then a key typed ahead that stops the
// exchange, and every so often a dropped terminal: the real program, started on a pty
// of its own with SIGHUP ignored, loses that terminal while it talks to the device and
// must end and let go of the port.
//
// With --network the port is an RFC 2217 entry served on loopback by the tests' own
// serial device server, which passes the bytes on to the simulator's pty; now and then
// (--net-fault-rate) an exchange meets that server misbehaving in one of its modes
// (floods before and after the set-up, endless subnegotiations, option requests never
// read, a drip, late or wrong confirmations, an unanswered purge, a hang-up). The
// dropped terminal needs a port of its own and is left out there.
//
// After every exchange: the program is alive (it waits for input, the dialog is on the
// screen, the clock line follows the clock), the boxes it showed are a valid sequence
// for the exchange, the settings changed only on a successful read and then to what the
// device holds, and the device holds what a successful upload sent.
//
// Usage: soak_device [--exchanges N] [--seed N] [--fault-rate P] [--dead-rate P]
//                    [--break-rate P] [--network] [--net-fault-rate P] [gtest options]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "common/hostile_server.h"
#include "device/driver.h"
#include "platform/serial_posix.h"
#include "settings/encoding.h"
#include "settings/store.h"
#include "tools/sim_process.h"
#include "views/infoview.h"

using platform::HeadlessTerminal;

namespace {

struct SoakOptions {
  int exchanges = 100;
  uint32_t seed = 1;
  double faultRate = 0.3;     // per request byte the simulator receives
  double deadRate = 0.04;     // exchanges run against a stopped simulator (each ~1.5 s)
  double breakRate = 0.03;    // exchanges started with a key already waiting behind
  bool network = false;       // the port through the tests' serial device server
  double netFaultRate = 0.1;  // exchanges that meet the server misbehaving
};
SoakOptions options;

// An exchange that runs longer than this is stopped by a key, as a user would.
constexpr auto kWatchdog = std::chrono::seconds(5);
// Reopen the dialog every so often: closing refreshes the panel after a success.
constexpr int kReopenEvery = 20;
constexpr int kFailureDetailsShown = 20;
// A dropped terminal at the second exchange and every so often after it.
constexpr int kDropTerminalEvery = 100;

enum class Kind { Read, SettingsUpload, ClockUpload, TimeDisplay };
constexpr Kind kKinds[] = {Kind::Read, Kind::SettingsUpload, Kind::ClockUpload, Kind::TimeDisplay};

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Read: return "read";
    case Kind::SettingsUpload: return "settings upload";
    case Kind::ClockUpload: return "clock upload";
    case Kind::TimeDisplay: return "time display";
  }
  return "?";
}

enum class Box {
  PortError,
  Timeout,
  TransferError,
  UserBreak,
  NoLink,
  ReadOk,
  SettingsOk,
  ClockOk,
  TimeShown,
  Unknown
};

struct BoxText {
  Box box;
  const char* name;
  const char* text;   // UTF-8, as a line of the box
  const char* title;  // the box's title
};
const BoxText kBoxTexts[] = {
    {Box::PortError, "port error", "A soros port nem használható:", "Hiba !"},
    {Box::Timeout, "Timeout", " Timeout!", "Hiba !"},
    {Box::TransferError, "transfer error", "Hiba történt az adatátvitel során ", "Hiba !"},
    {Box::UserBreak, "user break", " Kezelői leállítás !!!", "Hiba !"},
    {Box::NoLink, "no link", "Nincs kapcsolat a mikrogeppel", " Rendben "},
    {Box::ReadOk, "read ok", "Adatok letöltve", " Rendben "},
    {Box::SettingsOk, "uploaded", "Beállítási adatok feltöltve", " Rendben "},
    {Box::ClockOk, "clock set", "Idő és dátum feltöltve", " Rendben "},
    {Box::TimeShown, "time shown", "Pontos idő : ", "Information"},
};
const char* const kBoxTitles[] = {"Hiba !", " Rendben ", "Information"};

std::string boxName(Box b) {
  for (const auto& e : kBoxTexts)
    if (e.box == b) return e.name;
  return "unknown box";
}

using Boxes = std::vector<Box>;

// The box sequences an exchange may end with.
bool validSequence(Kind k, const Boxes& seen) {
  const Boxes readFailures[] = {{Box::Timeout}, {Box::TransferError}, {Box::UserBreak}, {Box::PortError}};
  for (const Boxes& f : readFailures)
    if ((k == Kind::Read || k == Kind::TimeDisplay) && seen == f) return true;
  switch (k) {
    case Kind::Read: return seen == Boxes{Box::ReadOk};
    case Kind::TimeDisplay: return seen == Boxes{Box::ReadOk, Box::TimeShown};
    case Kind::SettingsUpload:
      // The frame goes out after a failed handshake too; it finds no port when a key
      // typed ahead stopped a network line's set-up (or the line went while it waited).
      for (const Boxes& b : {Boxes{Box::SettingsOk}, Boxes{Box::TransferError}, Boxes{Box::PortError},
                             Boxes{Box::NoLink, Box::TransferError}, Boxes{Box::NoLink, Box::SettingsOk},
                             Boxes{Box::NoLink, Box::PortError}})
        if (seen == b) return true;
      return false;
    case Kind::ClockUpload:
      for (const Boxes& b : {Boxes{Box::ClockOk}, Boxes{Box::TransferError}, Boxes{Box::NoLink}, Boxes{Box::PortError}})
        if (seen == b) return true;
      return false;
  }
  return false;
}

std::string outcomeName(const Boxes& seen) {
  std::string s;
  for (Box b : seen) s += (s.empty() ? "" : " + ") + boxName(b);
  return s.empty() ? "no box" : s;
}

bool succeeded(Kind k, const Boxes& seen) {
  switch (k) {
    case Kind::Read:
    case Kind::TimeDisplay: return !seen.empty() && seen[0] == Box::ReadOk;
    case Kind::SettingsUpload: return !seen.empty() && seen.back() == Box::SettingsOk;
    case Kind::ClockUpload: return seen == Boxes{Box::ClockOk};
  }
  return false;
}

// What the simulator holds, from its state file (its start values until the first
// accepted upload writes one).
struct DeviceState {
  sets settings = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};
  int hour = 14, minute = 5;
  bool operator==(const DeviceState&) const = default;
};

DeviceState readDeviceState(const std::string& path) {
  DeviceState d;
  std::string text = simtest::readFile(path);
  size_t at = text.find("settings ");
  if (at != std::string::npos) {
    unsigned v[8];
    if (std::sscanf(text.c_str() + at, "settings %x %x %x %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &v[7]) == 8) {
      unsigned char* p = &d.settings.day_hour;
      for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v[i]);
    }
  }
  at = text.find("clock ");
  if (at != std::string::npos) std::sscanf(text.c_str() + at, "clock %d:%d", &d.hour, &d.minute);
  return d;
}

std::string hexOf(const sets& s) {
  const unsigned char* p = &s.day_hour;
  char b[32];
  std::snprintf(b, sizeof b, "%02X %02X %02X %02X %02X %02X %02X %02X", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  return b;
}

std::string logTail(const std::string& log, int lines) {
  size_t at = log.size();
  while (lines-- > 0 && at > 0) at = log.rfind('\n', at - 2) == std::string::npos ? 0 : log.rfind('\n', at - 2) + 1;
  return log.substr(at);
}

std::string describe(const DeviceState& d) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d", d.hour, d.minute);
  return "settings " + hexOf(d.settings) + ", clock " + clock;
}

unsigned char bcd(int v) { return static_cast<unsigned char>((v / 10) * 16 + v % 10); }

// Settings as a valid zone edit leaves them.
sets randomSettings(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto temp = [&] { return static_cast<unsigned char>(2 * (pick(5, 30) + 20) + pick(0, 1)); };
  return {
      bcd(pick(0, 23)), bcd(15 * pick(0, 3)), bcd(pick(0, 23)), bcd(15 * pick(0, 3)), temp(), temp(), temp(), temp()};
}

// The simulator process among our children (for stopping and continuing it).
pid_t childNamed(const char* comm) {
  pid_t found = -1;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::string stat = simtest::readFile("/proc/" + std::string(e->d_name) + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1) continue;
    if (ppid == getpid() && stat.substr(open + 1, close - open - 1) == comm) found = static_cast<pid_t>(pid);
  }
  closedir(proc);
  return found;
}

// The driver's view of the keyboard: the terminal's, plus a key pressed once an
// exchange has run past its bound (a handshake kept alive by noise ends only so).
class WatchdogKeys final : public platform::KeyProbe {
 public:
  explicit WatchdogKeys(HeadlessTerminal& t) : t_(t) {}
  void arm() { deadline_ = std::chrono::steady_clock::now() + kWatchdog; }
  void disarm() { deadline_.reset(); }
  int fired() const { return fired_; }
  bool keyWaiting() override {
    if (deadline_ && std::chrono::steady_clock::now() > *deadline_) {
      deadline_.reset();
      ++fired_;
      t_.pushText("x");  // no key of the message boxes: the box that follows stays up
    }
    return t_.keyWaiting();
  }
  bool discardKey() override { return t_.discardKey(); }
  int pollFd() const override { return t_.pollFd(); }

 private:
  HeadlessTerminal& t_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  int fired_ = 0;
};

class SoakTest : public AppTest {
 protected:
  void TearDown() override {
    if (stoppedPid_ > 0) kill(stoppedPid_, SIGCONT);
    AppTest::TearDown();
    server_.reset();
    sim_.reset();
  }

  void startSimulator() {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", options.faultRate);
    std::vector<std::string> args = {"--port",
                                     "2",
                                     "--frozen-clock",
                                     "--clock",
                                     "14:05",
                                     "--seed",
                                     std::to_string(options.seed),
                                     "--state",
                                     statePath(),
                                     "--fault",
                                     "silent,garbage,badsum,noack,wrongack,short,slow,hangup,flood",
                                     "--fault-rate",
                                     rate};
    sim_ = std::make_unique<simtest::Simulator>(dir_.string(), args);
    sim_->waitReady();
    if (options.network) {
      server_ = std::make_unique<hostile::Server>(hostile::Mode::Fair, (dir_ / "com2").string());
      std::filesystem::create_directory(dir_ / "net");
      std::ofstream(dir_ / "net" / "com2") << server_->url() << "\n";
    }
    attach(opener_, keys_, systemClock_);
  }
  std::string statePath() const { return (dir_ / "sim.state").string(); }

  // --- the script: one step each time the program waits for input ---

  enum class Phase { About, StartupBoxes, Tick, Launch, ExchangeBoxes, Reopened };

  void next() {
    term_.then([this](HeadlessTerminal& t) { step(t); });
  }

  bool boxOnScreen(const HeadlessTerminal& t) const {
    for (const char* title : kBoxTitles)
      if (t.find(cp(title))) return true;
    return false;
  }
  bool dialogOnScreen(const HeadlessTerminal& t) const {
    return t.find(cp("Mikrogép")) && t.find(cp("Pontos idö letöltése")) && t.find(cp("Vissza"));
  }
  Box boxShown(const HeadlessTerminal& t) const {
    for (const auto& e : kBoxTexts)
      if (t.find(cp(e.text))) return t.find(cp(e.title)) ? e.box : Box::Unknown;
    return Box::Unknown;
  }

  void fail(const HeadlessTerminal& t, const std::string& what) {
    ++failures_;
    if (failures_ <= kFailureDetailsShown)
      ADD_FAILURE() << "exchange " << done_ + 1 << " (" << kindName(kind_) << "): " << what << "\n"
                    << t.dump() << "simulator log, last lines:\n"
                    << logTail(sim_->log(), 25);
  }

  void step(HeadlessTerminal& t) {
    switch (phase_) {
      case Phase::About:
        t.pushKey(kbEnter);
        phase_ = Phase::StartupBoxes;
        break;
      case Phase::StartupBoxes:  // whatever the start-up read said
        if (boxOnScreen(t)) {
          t.pushKey(kbEnter);
        } else {
          t.pushKey(kbF6);
          phase_ = Phase::Tick;
        }
        break;
      case Phase::Reopened:
        if (dialogOnScreen(t)) fail(t, "the dialog did not close");
        // Closing after a successful latest exchange shows the working settings.
        if (mikrostat && !t.find(settings::timeText(stp->day_hour, stp->day_min) + "  -  " +
                                 settings::timeText(stp->night_hour, stp->night_min)))
          fail(t, "the panel does not show the working settings after a success");
        t.pushKey(kbF6);
        phase_ = Phase::Tick;
        break;
      case Phase::Tick: tick(t); break;
      case Phase::Launch: launch(t); break;
      case Phase::ExchangeBoxes: boxes(t); break;
    }
    if (!aborted_) next();
  }

  // The dialog is up: let the clock move and the program idle once.
  void tick(HeadlessTerminal& t) {
    if (!dialogOnScreen(t) || boxOnScreen(t)) {
      fail(t, "the dialog is not on the screen by itself");
      aborted_ = true;
      return;
    }
    clock_.advanceUs(61'000'000);
    phase_ = Phase::Launch;  // nothing pushed: the wait times out and the program idles
  }

  void launch(HeadlessTerminal& t) {
    platform::LocalTime now = clock_.localTime();
    char shown[32];
    std::snprintf(shown, sizeof shown, "% 2d:%02d.%02d", now.hour, now.minute, now.second);
    if (!t.find(shown)) fail(t, std::string("the clock line does not show ") + shown);
    if (done_ == options.exchanges) {
      aborted_ = true;  // the end: the program waits for input with no script left
      return;
    }
    if (done_ > 0 && done_ % kReopenEvery == 0 && !reopenedAt_.count(done_)) {
      reopenedAt_.insert(done_);
      t.pushKey(kbEsc);
      phase_ = Phase::Reopened;
      return;
    }
    if (!options.network && done_ % kDropTerminalEvery == 1 && !droppedAt_.count(done_)) {
      droppedAt_.insert(done_);
      dropTerminal(t);
    }
    kind_ = kKinds[std::uniform_int_distribution<int>(0, 3)(rng_)];
    if (kind_ == Kind::SettingsUpload) {
      *stp = randomSettings(rng_);  // as a zone edit leaves it
      app_->info->update();
    }
    stpBefore_ = *stp;
    stpmBefore_ = *stpm;
    deviceBefore_ = readDeviceState(statePath());
    pcHour_ = now.hour;
    pcMinute_ = now.minute;
    seen_.clear();
    double chance = std::uniform_real_distribution<double>(0, 1)(rng_);
    dead_ = chance < options.deadRate;
    interrupted_ = !dead_ && chance < options.deadRate + options.breakRate;
    netFault_.reset();
    if (server_ && std::uniform_real_distribution<double>(0, 1)(rng_) < options.netFaultRate) {
      netFault_ =
          hostile::kMisbehaving[std::uniform_int_distribution<size_t>(0, std::size(hostile::kMisbehaving) - 1)(rng_)];
      server_->setMode(*netFault_);
      server_->hangUp();  // the exchange meets it on a new connection
    }
    if (dead_) {
      stoppedPid_ = childNamed("mikrogep-sim");
      if (stoppedPid_ > 0) kill(stoppedPid_, SIGSTOP);
      ++deadSpells_;
    }
    keys_.arm();
    started_ = std::chrono::steady_clock::now();
    switch (kind_) {
      case Kind::Read: t.pushText("k"); break;
      case Kind::SettingsUpload: t.pushText("v"); break;
      case Kind::ClockUpload: t.pushKey(kbEnter); break;  // the focused first button
      case Kind::TimeDisplay: t.pushText("o"); break;
    }
    if (interrupted_) {
      // No key of the dialog or its boxes. A read drops one waiting key first.
      t.pushText(kind_ == Kind::Read || kind_ == Kind::TimeDisplay ? "xx" : "x");
      ++interruptions_;
    }
    phase_ = Phase::ExchangeBoxes;
  }

  void boxes(HeadlessTerminal& t) {
    if (seen_.empty()) {  // the exchange is over: its first box is up (or nothing)
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
      worstMs_[kind_] = std::max(worstMs_[kind_], ms);
      keys_.disarm();
      if (stoppedPid_ > 0) {
        size_t logged = sim_->log().size();
        kill(stoppedPid_, SIGCONT);
        // Let it take the requests that queued up, before the next handshake.
        waitForResumed(stoppedPid_, logged);
        stoppedPid_ = -1;
      }
    }
    if (boxOnScreen(t)) {
      Box b = boxShown(t);
      if (b == Box::Unknown) fail(t, "a box with no expected text");
      if (b == Box::TimeShown) checkTimeBox(t);
      seen_.push_back(b);
      if (seen_.size() > 3) {
        fail(t, "boxes do not stop coming");
        aborted_ = true;
        return;
      }
      t.pushKey(kbEnter);
      return;
    }
    finish(t);
    tick(t);
  }

  // Waits (bounded) until a resumed simulator has logged a request taken after
  // `logged` bytes of its log and sleeps again, its answer (if any) written.
  void waitForResumed(pid_t pid, size_t logged) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto taken = [&] {
      std::string log = sim_->log();
      return log.size() > logged && log.find(" rx ", logged) != std::string::npos;
    };
    auto sleeping = [&] {
      std::string stat = simtest::readFile("/proc/" + std::to_string(pid) + "/stat");
      size_t close = stat.rfind(')');
      return close != std::string::npos && stat.compare(close, 3, ") S") == 0;
    };
    while (!(taken() && sleeping()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The port as another program would try to take it: true when it is free.
  static bool portFree() {
    const int fd = open("com2", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != EBUSY;  // EBUSY: held exclusively
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  // The real program on a pty of its own, SIGHUP ignored as under nohup. Once it holds
  // the port it is let into its start-up read, and its terminal goes away at a random
  // moment: it must end as a hang-up ends it and let go of the port. This program lets
  // go of the port meanwhile and takes it back afterwards.
  void dropTerminal(const HeadlessTerminal& t) {
    ++drops_;
    driver().release();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return fail(t, "no pty for the program");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(master, TIOCSWINSZ, &ws);
    const std::string slave = ptsname(master), binary = std::string(LUMVERA_BINARY_DIR) + "/src/app/lumvera";
    char* const argv[] = {const_cast<char*>("lumvera"), nullptr};
    char* const envp[] = {const_cast<char*>("TERM=xterm"), const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      const int fd = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
      if (fd < 0) _exit(126);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      signal(SIGHUP, SIG_IGN);
      execve(binary.c_str(), argv, envp);
      _exit(127);
    }
    auto drain = [&] {
      char buf[4096];
      while (read(master, buf, sizeof buf) > 0) {
      }
    };
    fcntl(master, F_SETFL, O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (portFree() && std::chrono::steady_clock::now() < until) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (portFree()) fail(t, "the started program did not take the port");
    if (write(master, "\r", 1) != 1) fail(t, "the started program's terminal takes no key");  // the about box
    const auto dropAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(rng_));
    while (std::chrono::steady_clock::now() < dropAt) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(master);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < until + std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      fail(t, "the program lived on without its terminal");
    } else if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)) {
      fail(t, "the program without its terminal ended with status " + std::to_string(status));
    }
    if (!portFree()) fail(t, "the port is still held after the program ended");
    app_->loadConfig();
  }

  void checkTimeBox(const HeadlessTerminal& t) {
    auto says = [&](const DeviceState& d) {
      return t.find(cp("Pontos idő : " + std::to_string(d.hour) + "." + std::to_string(d.minute)));
    };
    DeviceState d = deviceWhen(says);
    if (!says(d)) fail(t, "the time box does not show the device's clock " + describe(d));
  }

  // Polls the device's state file until pred holds (it is written just after the
  // acknowledgement goes out); the last state read.
  template <class Pred>
  DeviceState deviceWhen(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(2)) {
    auto until = std::chrono::steady_clock::now() + bound;
    DeviceState d = readDeviceState(statePath());
    while (!pred(d) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      d = readDeviceState(statePath());
    }
    return d;
  }

  void finish(const HeadlessTerminal& t) {
    if (!validSequence(kind_, seen_)) fail(t, "unexpected boxes: " + outcomeName(seen_));
    bool ok = succeeded(kind_, seen_);
    ++counts_[kind_][outcomeName(seen_)];
    if (dead_) ++deadOutcomes_[outcomeName(seen_)];
    if (interrupted_) ++interruptedOutcomes_[std::string(kindName(kind_)) + ": " + outcomeName(seen_)];
    if (netFault_) {
      ++netOutcomes_[std::string(hostile::modeName(*netFault_)) + ": " + outcomeName(seen_)];
      server_->setMode(hostile::Mode::Fair);
      server_->hangUp();
    }
    if (mikrostat != ok) fail(t, std::string("mikrostat is ") + (mikrostat ? "1" : "0"));

    bool isRead = kind_ == Kind::Read || kind_ == Kind::TimeDisplay;
    if (isRead && ok) {
      DeviceState d = deviceWhen([&](const DeviceState& s) { return s.settings == *stp; });
      if (*stp != d.settings || *stpm != d.settings)
        fail(t, "after a read stp " + hexOf(*stp) + ", stpm " + hexOf(*stpm) + ", device " + hexOf(d.settings));
    } else if (*stp != stpBefore_ || *stpm != stpmBefore_) {
      fail(t, "the settings changed without a successful read: stp " + hexOf(*stp) + ", stpm " + hexOf(*stpm));
    }

    DeviceState sent = deviceBefore_;
    if (kind_ == Kind::SettingsUpload) sent.settings = stpBefore_;
    if (kind_ == Kind::ClockUpload) {
      sent.hour = pcHour_;
      sent.minute = pcMinute_;
    }
    // An upload carries either the settings or the clock; the other part may change
    // meanwhile when an earlier failed upload reaches the device late.
    auto holds = [&](const DeviceState& d, const DeviceState& want) {
      return kind_ == Kind::SettingsUpload ? d.settings == want.settings
                                           : d.hour == want.hour && d.minute == want.minute;
    };
    if (!isRead && ok) {
      DeviceState d = deviceWhen([&](const DeviceState& s) { return holds(s, sent); });
      if (!holds(d, sent)) fail(t, "the device does not hold what was uploaded: " + describe(d));
    } else if (!isRead) {
      // A failed upload may still reach a device that answers late.
      DeviceState d = deviceWhen([&](const DeviceState& s) { return holds(s, sent); }, std::chrono::milliseconds(200));
      if (!holds(d, deviceBefore_)) {
        if (holds(d, sent))
          ++lateTaken_;
        else
          fail(t, "the device changed to " + describe(d));
      }
    }
    ++done_;
  }

  void printSummary(double seconds) {
    std::printf("\nsoak: %d exchanges, seed %u, fault rate %g, %d dead spells, %d typed-ahead keys, %.1f s\n", done_,
                options.seed, options.faultRate, deadSpells_, interruptions_, seconds);
    if (options.network)
      std::printf("port over RFC 2217 through the tests' serial device server, misbehaving at rate %g\n",
                  options.netFaultRate);
    std::printf("%-16s %-44s %6s\n", "kind", "outcome (boxes shown)", "count");
    std::map<std::string, int> byOutcome;
    for (Kind k : kKinds) {
      int total = 0;
      for (const auto& [outcome, n] : counts_[k]) {
        std::printf("%-16s %-44s %6d\n", kindName(k), outcome.c_str(), n);
        byOutcome[outcome] += n;
        total += n;
      }
      std::printf("%-16s %-44s %6d   (worst %.0f ms)\n", kindName(k), "all", total, worstMs_[k]);
    }
    for (const auto& [outcome, n] : byOutcome) std::printf("%-16s %-44s %6d\n", "total", outcome.c_str(), n);
    std::printf("%-16s %-44s %6d\n", "total", "all", done_);
    for (const auto& [outcome, n] : deadOutcomes_) std::printf("%-16s %-44s %6d\n", "dead device", outcome.c_str(), n);
    for (const auto& [outcome, n] : interruptedOutcomes_)
      std::printf("%-16s %-44s %6d\n", "key typed ahead", outcome.c_str(), n);
    std::string log = sim_->log();
    std::map<std::string, int> faults;
    for (size_t at = log.find(" fault "); at != std::string::npos; at = log.find(" fault ", at + 1)) {
      size_t end = log.find('\n', at);
      ++faults[log.substr(at + 7, end - at - 7)];
    }
    std::string injected;
    for (const auto& [name, n] : faults) injected += " " + name + " " + std::to_string(n);
    std::printf("faults injected (per request byte):%s\n", injected.c_str());
    for (const auto& [outcome, n] : netOutcomes_) std::printf("%-16s %-44s %6d\n", "server", outcome.c_str(), n);
    if (server_) std::printf("connections to the serial device server: %d\n", server_->connections());
    std::printf("dropped terminals: %d (each program ended by the hang-up, its port free)\n", drops_);
    std::printf("watchdog keys: %d; failed uploads the device took late: %d; check failures: %d\n", keys_.fired(),
                lateTaken_, failures_);
  }

  platform::SystemClock systemClock_;
  platform::PosixSerialOpener opener_{options.network ? "net" : ".", false};
  WatchdogKeys keys_{term_};
  std::unique_ptr<simtest::Simulator> sim_;
  std::unique_ptr<hostile::Server> server_;
  std::optional<hostile::Mode> netFault_;
  std::mt19937 rng_{options.seed};

  Phase phase_ = Phase::About;
  bool aborted_ = false;
  int done_ = 0, failures_ = 0, deadSpells_ = 0, interruptions_ = 0, lateTaken_ = 0, drops_ = 0;
  std::set<int> reopenedAt_, droppedAt_;
  Kind kind_ = Kind::Read;
  Boxes seen_;
  bool dead_ = false, interrupted_ = false;
  pid_t stoppedPid_ = -1;
  sets stpBefore_{}, stpmBefore_{};
  DeviceState deviceBefore_;
  int pcHour_ = 0, pcMinute_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::map<Kind, std::map<std::string, int>> counts_;
  std::map<std::string, int> deadOutcomes_, interruptedOutcomes_, netOutcomes_;
  std::map<Kind, double> worstMs_;
};

}  // namespace

TEST_F(SoakTest, ExchangesWithRandomFaultsKeepTheProgramAliveAndTheSettingsRight) {
  startSimulator();
  clock_.set(2024, 9, 19, 12, 30, 0);
  next();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(runApp());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(done_, options.exchanges);
  EXPECT_EQ(failures_, 0);
  printSummary(seconds);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--exchanges" && more)
      options.exchanges = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seed" && more)
      options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--fault-rate" && more)
      options.faultRate = std::atof(argv[++i]);
    else if (a == "--dead-rate" && more)
      options.deadRate = std::atof(argv[++i]);
    else if (a == "--break-rate" && more)
      options.breakRate = std::atof(argv[++i]);
    else if (a == "--network")
      options.network = true;
    else if (a == "--net-fault-rate" && more)
      options.netFaultRate = std::atof(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: soak_device [--exchanges N] [--seed N] [--fault-rate P] [--dead-rate P]\n"
                   "                   [--break-rate P] [--network] [--net-fault-rate P]\n");
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
