#include "service/worker.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "device/driver.h"
#include "device/port_text.h"
#include "device/protocol.h"
#include "platform/clock.h"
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
// How often a worker that keeps a clock looks at the real-time clock between polls.
constexpr int64_t kClockLookUs = 60 * kSecondUs;
// Between the write handshake and the clock frame (the device waits far longer).
constexpr int64_t kHandshakeMarginUs = 100'000;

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

std::string settingsHex(const sets& s) { return report::hexBytes(reinterpret_cast<const uint8_t*>(&s), sizeof s); }

std::string clockWords(uint8_t hourBcd, uint8_t minuteBcd) { return report::clockText(hourBcd, minuteBcd); }

bool sameValues(const std::optional<DeviceValues>& a, const std::optional<DeviceValues>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->settings == b->settings && a->clock.hourBcd == b->clock.hourBcd &&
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
        clocks_(w.clocks_),
        chosen_(c_.port, comPorts_),
        kinds_(w.env_.opener ? *w.env_.opener : static_cast<platform::SerialOpener&>(chosen_)),
        keeper_(c_.toleranceSeconds, localSeconds),
        state_(w.snapshot()) {
    if (!w.env_.tracePath.empty()) {
      std::string error;
      trace_ = report::openTrace(w.env_.tracePath, clocks_, w.env_.traceTitle, error, c_.port.path, c_.id);
      if (!trace_) say(LogLevel::Error, error);
    }
    driver_.emplace(kinds_, keys_, clocks_, trace_.get());
    driver_->port(c_.port.portIndex >= 0 ? c_.port.portIndex : 0);
    driver_->sebes(c_.speedIndex);
    driver_->format(c_.formatIndex);
    const platform::LineSettings line = lineSettingsFor(lineControlFor(c_.formatIndex), baud[c_.speedIndex][0]);
    frameUs_ = device::kFrameSize * characterBits(line) * kSecondUs / line.baud;
    readUs_ = 3 * frameUs_ / 2 + 50'000;
    handshakeUs_ = 2 * frameUs_ / device::kFrameSize + 50'000;
    realMinusMonotonicUs_ = clocks_.realUs() - clocks_.monotonicUs();
    next_ = mono();
  }

  void loop() {
    while (!w_.stopping()) {
      if (runCommand()) continue;
      if (w_.takeReplan()) checkClock();
      const int64_t due = next_ - (timed_ ? kOpenLeadUs : 0);
      // Kept clocks depend on the real-time clock: it is looked at now and then, so that
      // a step is seen (and every worker re-planned) long before a late slot.
      const int64_t look = c_.clock == ClockMode::Keep ? mono() + kClockLookUs : due;
      if (!w_.waitUntil(std::min(due, look), true)) continue;
      if (checkClock() || mono() < due) continue;
      poll(timed_, false);
    }
  }

 private:
  int64_t mono() const { return clocks_.monotonicUs(); }
  // The real time of a monotonic moment, and back, as the real-time clock stood when last
  // looked at: a step between two looks moves no moment planned in between.
  int64_t realAt(int64_t monoUs) const { return monoUs + realMinusMonotonicUs_; }
  int64_t monoAt(int64_t realUs) const { return realUs - realMinusMonotonicUs_; }

  // Looks at the real-time clock; after a step, what is known of the device's clock is
  // moved onto the new times and the next poll planned again. True after a step.
  bool checkClock() {
    const int64_t now = clocks_.realUs() - clocks_.monotonicUs();
    const int64_t step = now - realMinusMonotonicUs_;
    realMinusMonotonicUs_ = now;
    if (w_.env_.steps) w_.env_.steps->noticed(now, w_.listener_);
    if (std::llabs(step) <= kClockStepUs) return false;
    keeper_.realTimeStepped(step);
    if (state_.clockOffset) state_.clockOffset = keeper_.bound();
    plan();
    return true;
  }

  void say(LogLevel l, const std::string& text) { w_.env_.log->log(l, c_.id, text); }

  // Opens the port for an exchange; false, with the state set, when it cannot.
  bool open() {
    w_.exchangeSinceUs_ = mono();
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
    const int64_t start = mono();
    device::Outcome o = device::readExchange(*driver_, bank);
    const int64_t end = mono();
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
    keeper_.take(
        {realAt(start), realAt(end), report::minuteOfDay(bank[device::kClockHour], bank[device::kClockMinute])});
    state_.clockOffset = keeper_.bound();
    return true;
  }

  void changed(DeviceChange::Kind kind, const std::string& text, LogLevel level) {
    state_.lastChange = DeviceChange{kind, clocks_.realUs(), text};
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
    if (got != wanted) {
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
    checkClock();
    const int64_t lineUs = kinds_.pty() ? 0 : frameUs_;
    const int64_t leadUs = kOpenLeadUs + handshakeUs_ + kHandshakeMarginUs + frameUs_ + 200'000;
    const int64_t boundary = keeper_.boundaryAfter(realAt(mono()), leadUs);
    const int64_t frameStart = monoAt(boundary) + kFrameAimUs - lineUs;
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
      clocks_.sleepUntil(frameStart);
      sentAt = mono();
      return true;
    });
    if (u.frame != device::Outcome::Ok) {
      if (!u.frame && u.handshake == device::Outcome::Ok) return "leállítva";
      failed(u.handshake != device::Outcome::Ok ? u.handshake : u.frame.value_or(device::Outcome::TransferError));
      return "az óra beállítása nem sikerült (" + std::string(statusName(state_.status)) + ")";
    }
    // After a step of the real-time clock meanwhile the frame missed the boundary it
    // carried: the next read tells where the device's clock is.
    if (checkClock())
      keeper_.forget();
    else
      keeper_.clockSet(realAt(sentAt + lineUs), boundary);
    state_.clockOffset = keeper_.bound();
    if (state_.values) state_.values->clock = {ora, perc};
    changed(DeviceChange::Kind::ClockSet, "óra beállítva: " + old + " -> " + clockWords(ora, perc), LogLevel::Warning);
    return {};
  }

  // A poll: read, then bring settings and clock where they belong. timed: start at
  // next_ exactly (a clock probe).
  void poll(bool timed, bool asked) {
    const DeviceSnapshot before = state_;
    polledUs_ = mono();
    state_.polledAtUs = realAt(polledUs_);
    bool ok = false;
    if (open()) {
      if (timed) w_.waitUntil(next_, false);
      if (w_.stopping() && !asked) {
        release();
        return;
      }
      polledUs_ = mono();
      state_.polledAtUs = realAt(polledUs_);
      device::Bank bank{};
      ok = read(bank);
      if (ok && c_.settings && state_.values->settings != *c_.settings && !w_.stopping())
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
                               std::to_string((next_ - mono() + 500'000) / kSecondUs) + " s múlva");
    report(before);
  }

  // After a poll: when the next one is due.
  void schedule(bool ok) {
    const int64_t interval = c_.pollSeconds * kSecondUs;
    lastOk_ = ok;
    if (state_.status == DeviceStatus::PortError) {
      // Retried sooner first, then less often, up to the poll interval.
      retryUs_ = retryUs_ == 0 ? std::min(kFirstRetryUs, interval) : std::min(retryUs_ * 2, interval);
      next_ = mono() + retryUs_;
      timed_ = false;
      return;
    }
    retryUs_ = 0;
    checkClock();
    plan();
  }

  // The next poll an interval after the last one began, on the monotonic clock; the
  // real-time clock only moves it onto a clock probe, as it reads now.
  void plan() {
    if (retryUs_ != 0 || polledUs_ == 0) return;
    next_ = polledUs_ + c_.pollSeconds * kSecondUs;
    timed_ = false;
    if (lastOk_ && c_.clock == ClockMode::Keep) {
      const int64_t placed = monoAt(keeper_.placePoll(realAt(next_), c_.pollSeconds, readUs_));
      timed_ = placed != next_;
      next_ = placed;
    }
    // Never in the past: a long exchange (a clock set) has taken the slot's time.
    next_ = std::max(next_, mono() + (timed_ ? kOpenLeadUs : 0));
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
        state_.polledAtUs = clocks_.realUs();
        device::Bank bank{};
        if (!open() || !read(bank)) return finish(notAnswering());
        sets wanted{};
        if (std::string e = applyChange(state_.values->settings, command.change, wanted); !e.empty()) return finish(e);
        if (wanted == state_.values->settings) return finish({});
        return finish(upload(wanted));
      }
    }
    return finish("ismeretlen parancs");
  }

  Worker& w_;
  const DeviceConfig& c_;
  NoKeys keys_;
  platform::PosixSerialOpener comPorts_;
  platform::ClockPair& clocks_;
  platform::ChosenPortOpener chosen_;
  LineKindOpener kinds_;
  std::unique_ptr<device::LineTrace> trace_;
  std::optional<device::Driver> driver_;
  ClockKeeper keeper_;
  DeviceSnapshot state_;
  int64_t frameUs_ = 0, readUs_ = 0, handshakeUs_ = 0;
  int64_t realMinusMonotonicUs_ = 0;
  int64_t next_ = 0, retryUs_ = 0;  // monotonic; the port-error back-off
  int64_t polledUs_ = 0;            // when the last poll's read began (monotonic)
  bool lastOk_ = false;
  bool timed_ = false;
};

Worker::Worker(DeviceConfig config, WorkerEnv env)
    : config_(std::move(config)),
      env_(std::move(env)),
      clocks_(env_.clocks ? *env_.clocks : platform::systemClockPair()) {
  snapshot_.id = config_.id;
  snapshot_.name = config_.name;
  if (env_.steps) listener_ = env_.steps->listen([this] { replan(); });
}

Worker::~Worker() {
  if (env_.steps) env_.steps->unlisten(listener_);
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
  return since == 0 || clocks_.monotonicUs() - since < kStuckUs;
}

void Worker::replan() {
  std::lock_guard<std::mutex> hold(mutex_);
  replan_ = true;
  wake_.notify_all();
}

bool Worker::takeReplan() {
  std::lock_guard<std::mutex> hold(mutex_);
  return std::exchange(replan_, false);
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

bool Worker::waitUntil(int64_t untilUs, bool events) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (stop_ || (events && (!commands_.empty() || replan_))) return false;
    if (clocks_.monotonicUs() >= untilUs) return true;
    clocks_.waitUntil(hold, wake_, untilUs);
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
