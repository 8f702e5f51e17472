#include "service/worker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "device/driver.h"
#include "device/port_text.h"
#include "device/protocol.h"
#include "platform/clock.h"
#include "platform/monotonic.h"
#include "platform/port_choice.h"
#include "platform/serial_posix.h"
#include "report/readings.h"
#include "report/trace_file.h"
#include "service/settings_checks.h"
#include "settings/encoding.h"

namespace service {
namespace {

constexpr int64_t kSecondUs = 1'000'000;
// How long before a timed exchange the port is opened (a device server's connection
// takes its time), and the shortest wait after a failed open.
constexpr int64_t kOpenLeadUs = 700'000;
constexpr int64_t kFirstRetryUs = 5 * kSecondUs;
// An exchange that runs longer than this means the worker is stuck.
constexpr int64_t kStuckUs = 120 * kSecondUs;
// Where the clock frame's last byte is aimed: just after the boundary, so that a
// device that starts its minute at a whole second does not start it a second early.
constexpr int64_t kFrameAimUs = 20'000;
// Between the write handshake and the clock frame (the device waits far longer).
constexpr int64_t kHandshakeMarginUs = 100'000;

int64_t nowUs() { return platform::realTimeUs(); }

int localSeconds(int64_t epochSeconds) {
  platform::LocalTime t = platform::localTimeOf(epochSeconds);
  return t.hour * 3600 + t.minute * 60 + t.second;
}

// The driver's keyboard in the service: no key ever; a stop lets the exchange finish.
class NoKeys final : public platform::KeyProbe {
 public:
  bool keyWaiting() override { return false; }
  bool discardKey() override { return false; }
  int pollFd() const override { return -1; }
};

// Notes whether the line last opened is a pseudo terminal, where bytes arrive the
// moment they are written rather than after their time on a wire.
class LineKindOpener final : public platform::SerialOpener {
 public:
  explicit LineKindOpener(platform::SerialOpener& inner) : inner_(inner) {}
  std::unique_ptr<platform::SerialLine> open(int portIndex, platform::SerialFault& fault) override {
    auto line = inner_.open(portIndex, fault);
    auto* posix = dynamic_cast<platform::PosixSerialLine*>(line.get());
    pty_ = posix && posix->isPty();
    return line;
  }
  void watchKeys(platform::KeyProbe* keys) override { inner_.watchKeys(keys); }
  bool pty() const { return pty_; }

 private:
  platform::SerialOpener& inner_;
  bool pty_ = false;
};

bool sameSettings(const sets& a, const sets& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string settingsHex(const sets& s) { return report::hexBytes(reinterpret_cast<const uint8_t*>(&s), sizeof s); }

std::string clockWords(uint8_t hourBcd, uint8_t minuteBcd) { return report::clockText(hourBcd, minuteBcd); }

bool sameValues(const std::optional<DeviceValues>& a, const std::optional<DeviceValues>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (sameSettings(a->settings, b->settings) && a->clock.hourBcd == b->clock.hourBcd &&
                a->clock.minuteBcd == b->clock.minuteBcd);
}

}  // namespace

// Everything one run of the worker's thread owns: the ports, the driver, the trace and
// the clock keeper.
class Worker::Session {
 public:
  explicit Session(Worker& w)
      : w_(w),
        c_(w.config_),
        comPorts_(c_.comDirectory),
        chosen_(c_.port, comPorts_),
        kinds_(chosen_),
        keeper_(c_.toleranceSeconds, localSeconds),
        state_(w.snapshot()) {
    if (!w.env_.tracePath.empty()) {
      std::string error;
      trace_ = report::openTrace(w.env_.tracePath, clock_, w.env_.traceTitle, error, c_.port.path, c_.id);
      if (!trace_) say(LogLevel::Error, error);
    }
    driver_.emplace(kinds_, keys_, clock_, trace_.get());
    driver_->port(c_.port.portIndex >= 0 ? c_.port.portIndex : 0);
    driver_->sebes(c_.speedIndex);
    driver_->format(c_.formatIndex);
    const platform::LineSettings line = lineSettingsFor(lineControlFor(c_.formatIndex), baud[c_.speedIndex][0]);
    frameUs_ = device::kFrameSize * characterBits(line) * kSecondUs / line.baud;
    readUs_ = 3 * frameUs_ / 2 + 50'000;
    handshakeUs_ = 2 * frameUs_ / device::kFrameSize + 50'000;
    next_ = nowUs();
  }

  void loop() {
    while (!w_.stopping()) {
      if (runCommand()) continue;
      if (!w_.waitUntil(next_ - (timed_ ? kOpenLeadUs : 0), true)) continue;
      poll(timed_, false);
    }
  }

 private:
  void say(LogLevel l, const std::string& text) { w_.env_.log->log(l, c_.id, text); }

  // Opens the port for an exchange; false, with the state set, when it cannot.
  bool open() {
    w_.exchangeSinceUs_ = nowUs();
    driver_->setmodem();
    if (!driver_->portFault()) return true;
    lineFailed();
    return false;
  }

  void release() {
    driver_->release();
    w_.exchangeSinceUs_ = 0;
  }

  void lineFailed() {
    const platform::SerialFault& f = driver_->portFault();
    state_.status = f.error == platform::ErrorCode::Busy ? DeviceStatus::Busy : DeviceStatus::PortError;
    state_.reason = device::portFaultText(f);
    state_.busyPid.reset();
    if (state_.status == DeviceStatus::Busy && f.holderPid > 0) state_.busyPid = f.holderPid;
  }

  // An exchange's outcome other than ok into the state.
  void failed(device::Outcome o) {
    switch (o) {
      case device::Outcome::Ok: return;
      case device::Outcome::NoPort: lineFailed(); return;
      case device::Outcome::Timeout:
      case device::Outcome::UserBreak:
        state_.status = DeviceStatus::Silent;
        state_.reason = "nem válaszol";
        return;
      case device::Outcome::TransferError:
        state_.status = DeviceStatus::BadReply;
        state_.reason = "hibás válasz";
        return;
    }
  }

  // One read; true with bank filled when it succeeded. The time it ran goes to the keeper.
  bool read(device::Bank& bank) {
    const int64_t start = nowUs();
    device::Outcome o = device::readExchange(*driver_, bank);
    const int64_t end = nowUs();
    if (o != device::Outcome::Ok) {
      failed(o);
      keeper_.forget();
      return false;
    }
    readUs_ = std::max<int64_t>(end - start, frameUs_) + 50'000;
    state_.status = DeviceStatus::Ok;
    state_.reason.clear();
    state_.busyPid.reset();
    state_.values = DeviceValues{report::settingsOf(bank), report::clockOf(bank)};
    keeper_.take({start, end, report::minuteOfDay(bank[device::kClockHour], bank[device::kClockMinute])});
    state_.clockOffset = keeper_.bound();
    return true;
  }

  void changed(DeviceChange::Kind kind, const std::string& text, LogLevel level) {
    state_.lastChange = DeviceChange{kind, nowUs(), text};
    say(level, text);
  }

  // Uploads settings and reads them back; empty on success, the failure otherwise.
  std::string upload(const sets& wanted) {
    const sets before = state_.values ? state_.values->settings : sets{};
    device::Bank bank{};
    device::Upload u = device::uploadSettings(*driver_, bank, reinterpret_cast<const uint8_t*>(&wanted),
                                              /*frameAfterBreak=*/false);
    if (u.frame != device::Outcome::Ok) {
      failed(u.handshake != device::Outcome::Ok ? u.handshake : u.frame.value_or(device::Outcome::TransferError));
      return "a beállítások feltöltése nem sikerült (" + std::string(statusName(state_.status)) + ")";
    }
    device::Bank back{};
    if (!read(back)) return "a beállítások feltöltve, de a visszaolvasás nem sikerült";
    const sets got = report::settingsOf(back);
    if (!sameSettings(got, wanted)) {
      changed(DeviceChange::Kind::VerifyFailed,
              "beállítások ellenőrzése hibás: feltöltve " + settingsHex(wanted) + ", visszaolvasva " + settingsHex(got),
              LogLevel::Error);
      return "a mikrogép mást tárol, mint amit kapott: " + settingsHex(got);
    }
    changed(DeviceChange::Kind::SettingsUploaded,
            "beállítások feltöltve: " + settingsHex(before) + " -> " + settingsHex(wanted), LogLevel::Warning);
    return {};
  }

  // Sets the clock at the next minute boundary that can be reached: the handshake
  // first, then the frame timed so that its last byte reaches the device at the
  // boundary. Empty on success.
  std::string setClock() {
    const int64_t lineUs = kinds_.pty() ? 0 : frameUs_;
    const int64_t leadUs = kOpenLeadUs + handshakeUs_ + kHandshakeMarginUs + frameUs_ + 200'000;
    const int64_t boundary = keeper_.boundaryAfter(nowUs(), leadUs);
    const int64_t frameStart = boundary + kFrameAimUs - lineUs;
    const int64_t handshakeStart = frameStart - handshakeUs_ - kHandshakeMarginUs;
    release();
    if (!w_.waitUntil(handshakeStart - kOpenLeadUs, false)) return "leállítva";
    if (!open()) return "a port nem nyitható meg: " + state_.reason;
    if (!w_.waitUntil(handshakeStart, false)) return "leállítva";
    const int minute = keeper_.localMinuteAt(boundary);
    const auto ora = settings::hex(static_cast<unsigned char>(minute / 60));
    const auto perc = settings::hex(static_cast<unsigned char>(minute % 60));
    const std::string old =
        state_.values ? clockWords(state_.values->clock.hourBcd, state_.values->clock.minuteBcd) : std::string("?");
    int64_t sentAt = 0;
    device::Bank bank{};
    device::Upload u = device::uploadClock(*driver_, bank, perc, ora, [&] {
      // A stop that came meanwhile: the frame is not sent at all.
      if (w_.stopping()) return false;
      platform::sleepUs(frameStart - nowUs());
      sentAt = nowUs();
      return true;
    });
    if (u.frame != device::Outcome::Ok) {
      if (!u.frame && u.handshake == device::Outcome::Ok) return "leállítva";
      failed(u.handshake != device::Outcome::Ok ? u.handshake : u.frame.value_or(device::Outcome::TransferError));
      return "az óra beállítása nem sikerült (" + std::string(statusName(state_.status)) + ")";
    }
    keeper_.clockSet(sentAt + lineUs, boundary);
    state_.clockOffset = keeper_.bound();
    if (state_.values) state_.values->clock = {ora, perc};
    changed(DeviceChange::Kind::ClockSet, "óra beállítva: " + old + " -> " + clockWords(ora, perc), LogLevel::Warning);
    return {};
  }

  // A poll: read, then bring settings and clock where they belong. timed: start at
  // next_ exactly (a clock probe).
  void poll(bool timed, bool asked) {
    const DeviceSnapshot before = state_;
    state_.polledAtUs = nowUs();
    bool ok = false;
    if (open()) {
      if (timed) w_.waitUntil(next_, false);
      if (w_.stopping() && !asked) {
        release();
        return;
      }
      state_.polledAtUs = nowUs();
      device::Bank bank{};
      ok = read(bank);
      if (ok && c_.settings && !sameSettings(state_.values->settings, *c_.settings) && !w_.stopping())
        if (std::string e = upload(*c_.settings); !e.empty()) say(LogLevel::Error, e);
      if (ok && state_.status == DeviceStatus::Ok && c_.clock == ClockMode::Keep && keeper_.mustSet() &&
          !w_.stopping()) {
        if (std::string e = setClock(); !e.empty() && !w_.stopping()) say(LogLevel::Error, e);
      }
    }
    release();
    state_.failedPolls = state_.status == DeviceStatus::Ok ? 0 : state_.failedPolls + 1;
    schedule(ok);
    if (w_.env_.log->enabled(LogLevel::Debug))
      say(LogLevel::Debug, "lekérdezés: " + std::string(statusName(state_.status)) + ", a következő " +
                               std::to_string((next_ - nowUs() + 500'000) / kSecondUs) + " s múlva");
    report(before);
  }

  void schedule(bool ok) {
    const int64_t interval = c_.pollSeconds * kSecondUs;
    const int64_t start = state_.polledAtUs.value_or(nowUs());
    timed_ = false;
    if (state_.status == DeviceStatus::PortError) {
      // Retried sooner first, then less often, up to the poll interval.
      retryUs_ = retryUs_ == 0 ? std::min(kFirstRetryUs, interval) : std::min(retryUs_ * 2, interval);
      next_ = nowUs() + retryUs_;
      return;
    }
    retryUs_ = 0;
    next_ = start + interval;
    if (ok && c_.clock == ClockMode::Keep) {
      const int64_t placed = keeper_.placePoll(next_, c_.pollSeconds, readUs_);
      timed_ = placed != next_;
      next_ = placed;
    }
    // Never in the past: a long exchange (a clock set) has taken the slot's time.
    next_ = std::max(next_, nowUs() + (timed_ ? kOpenLeadUs : 0));
  }

  void report(const DeviceSnapshot& before) {
    const bool statusChanged = before.status != state_.status || before.reason != state_.reason;
    if (statusChanged) {
      std::string text = "állapot: " + std::string(statusName(state_.status));
      if (!state_.reason.empty()) text += " (" + state_.reason + ")";
      say(state_.status == DeviceStatus::Ok ? LogLevel::Info : LogLevel::Warning, text);
    }
    const bool changed = statusChanged || !sameValues(before.values, state_.values) ||
                         (before.lastChange.has_value() != state_.lastChange.has_value()) ||
                         (state_.lastChange && before.lastChange && before.lastChange->atUs != state_.lastChange->atUs);
    if (state_.values && !sameValues(before.values, state_.values) && w_.env_.log->enabled(LogLevel::Debug))
      say(LogLevel::Debug, "olvasva: óra " + clockWords(state_.values->clock.hourBcd, state_.values->clock.minuteBcd) +
                               ", beállítások " + settingsHex(state_.values->settings));
    w_.publish(state_, changed);
  }

  // Runs the oldest queued command; false when there was none.
  bool runCommand() {
    std::pair<DeviceCommand, CommandDone> job;
    {
      std::lock_guard<std::mutex> hold(w_.mutex_);
      if (w_.commands_.empty()) return false;
      job = std::move(w_.commands_.front());
      w_.commands_.pop_front();
    }
    CommandResult r = execute(job.first);
    if (job.second) job.second(r);
    return true;
  }

  CommandResult execute(const DeviceCommand& command) {
    CommandResult r;
    const DeviceSnapshot before = state_;
    auto finish = [&](std::string error) {
      release();
      r.ok = error.empty();
      r.error = std::move(error);
      if (state_.values) r.settings = state_.values->settings;
      state_.failedPolls = state_.status == DeviceStatus::Ok ? 0 : state_.failedPolls + 1;
      report(before);
      return r;
    };
    auto notAnswering = [&] {
      return "a mikrogép nem elérhető: " + std::string(statusName(state_.status)) +
             (state_.reason.empty() ? "" : " (" + state_.reason + ")");
    };
    switch (command.kind) {
      case DeviceCommand::Kind::ReadNow: {
        poll(false, true);
        r.ok = state_.status == DeviceStatus::Ok;
        if (!r.ok) r.error = notAnswering();
        if (state_.values) r.settings = state_.values->settings;
        return r;
      }
      case DeviceCommand::Kind::SetClock: {
        if (!open()) return finish(notAnswering());
        return finish(setClock());
      }
      case DeviceCommand::Kind::SetSettings: {
        state_.polledAtUs = nowUs();
        device::Bank bank{};
        if (!open() || !read(bank)) return finish(notAnswering());
        sets wanted{};
        if (std::string e = applyChange(state_.values->settings, command.change, wanted); !e.empty()) return finish(e);
        if (sameSettings(wanted, state_.values->settings)) return finish({});
        return finish(upload(wanted));
      }
    }
    return finish("ismeretlen parancs");
  }

  Worker& w_;
  const DeviceConfig& c_;
  platform::SystemClock clock_;
  NoKeys keys_;
  platform::PosixSerialOpener comPorts_;
  platform::ChosenPortOpener chosen_;
  LineKindOpener kinds_;
  std::unique_ptr<device::LineTrace> trace_;
  std::optional<device::Driver> driver_;
  ClockKeeper keeper_;
  DeviceSnapshot state_;
  int64_t frameUs_ = 0, readUs_ = 0, handshakeUs_ = 0;
  int64_t next_ = 0, retryUs_ = 0;
  bool timed_ = false;
};

Worker::Worker(DeviceConfig config, WorkerEnv env) : config_(std::move(config)), env_(std::move(env)) {
  snapshot_.id = config_.id;
  snapshot_.name = config_.name;
}

Worker::~Worker() {
  requestStop();
  join();
}

void Worker::start() {
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void Worker::run() {
  {
    Session session(*this);
    session.loop();
  }
  // Commands still queued are answered: none of them will run.
  std::deque<std::pair<DeviceCommand, CommandDone>> left;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    left.swap(commands_);
  }
  for (auto& [command, done] : left)
    if (done) done(CommandResult{false, "a szolgáltatás leáll", std::nullopt});
  running_ = false;
}

void Worker::requestStop() {
  std::lock_guard<std::mutex> hold(mutex_);
  stop_ = true;
  wake_.notify_all();
}

void Worker::join() {
  if (thread_.joinable()) thread_.join();
}

bool Worker::stopping() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return stop_;
}

DeviceSnapshot Worker::snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return snapshot_;
}

bool Worker::alive() const {
  if (!running_) return false;
  const int64_t since = exchangeSinceUs_;
  return since == 0 || nowUs() - since < kStuckUs;
}

void Worker::submit(DeviceCommand command, CommandDone done) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!stop_) {
      commands_.emplace_back(std::move(command), std::move(done));
      wake_.notify_all();
      return;
    }
  }
  if (done) done(CommandResult{false, "a szolgáltatás leáll", std::nullopt});
}

bool Worker::waitUntil(int64_t untilUs, bool commands) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (stop_ || (commands && !commands_.empty())) return false;
    const int64_t left = untilUs - nowUs();
    if (left <= 0) return true;
    wake_.wait_for(hold, std::chrono::microseconds(left));
  }
}

void Worker::publish(const DeviceSnapshot& next, bool changed) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    snapshot_ = next;
  }
  if (env_.observer) env_.observer->deviceUpdated(next, changed);
}

}  // namespace service
