/*
 * Runs the serve command from option parsing to shutdown on the calling thread, with device work
 * left to the service's workers. load() reads the file once and passes it through configOf() and
 * then the parts' check(), so startup and reload accept a file by the same path. Startup failures
 * return before the service object exists. After start() and the parts' apply(), the loop waits
 * for a signal or a tick: a reload repeats load(), a tick reports to the service manager, a stop
 * leaves the loop. Shutdown then ends the parts first and the workers after them.
 */
#include "service/serve.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/daemon/service_notify.h"
#include "platform/signals.h"
#include "report/program_words.h"
#include "report/trace_file.h"
#include "service/config.h"
#include "service/config_file.h"
#include "service/log.h"
#include "service/part.h"
#include "service/service.h"

namespace service {
namespace {

constexpr int kUsage = 2, kFileFailed = 4;

const char kHelp[] =
    "Használat: lumvera serve [--config FÁJL] [--log-level error|warning|info|debug] [--trace FÁJL]\n"
    "\n"
    "Szolgáltatásként figyeli a beállítási fájlban felsorolt összes mikrogépet: percenként\n"
    "(poll_seconds) kiolvassa őket, pontosan tartja az órájukat, és ha van settings fájljuk,\n"
    "a beállításaikat is. SIGTERM vagy SIGINT után befejezi a folyamatban lévő cserét és\n"
    "kilép; SIGHUP-ra újraolvassa a beállításokat (hibás fájl esetén a régiek maradnak).\n"
    "Egy [mqtt] táblával MQTT-híd is (Home Assistant és társai; man lumvera: SERVICE AND MQTT).\n"
    "\n"
    "  --config FÁJL     a beállítási fájl (alapból /etc/lumvera/lumvera.toml, ha van,\n"
    "                    különben lumvera.toml a munkakönyvtárban)\n"
    "  --log-level SZINT ennyire részletes napló a szabványos hibakimeneten (alapból info)\n"
    "  --trace FÁJL      minden eszköz forgalma ebbe a fájlba, soronként az azonosítóval\n";

struct ServeOptions {
  std::string configPath;
  std::string level = "info";
  std::string tracePath;
  bool help = false;
};

// The command line's parser and words, with the service's options.
bool parse(const std::vector<std::string>& args, ServeOptions& o, std::string& error) {
  platform::CommandLine line(report::usageWords());
  line.addFlag("-h,--help", o.help);
  auto take = [](std::string& into) {
    return [&into](const std::string& v) {
      into = v;
      return std::string();
    };
  };
  line.addValue("--config", take(o.configPath));
  line.addValue("--log-level", take(o.level));
  line.addValue("--trace", take(o.tracePath));
  std::vector<std::string> all = {"lumvera serve"};
  all.insert(all.end(), args.begin(), args.end());
  error = line.parse(all);
  if (!error.empty()) return false;
  if (!logLevelByName(o.level)) {
    error = "--log-level: error, warning, info vagy debug lehet, nem \"" + o.level + "\"";
    return false;
  }
  if (o.configPath.empty()) o.configPath = defaultConfigPath();
  return true;
}

// Every part's observer, told in turn.
class Observers final : public StateObserver {
 public:
  // The list is fixed here, with null observers left out, so the worker threads that call the
  // methods below can walk it without a lock.
  explicit Observers(std::span<Part* const> parts) {
    for (Part* p : parts)
      if (StateObserver* o = p->observer()) all_.push_back(o);
  }
  void deviceUpdated(const DeviceSnapshot& snapshot, bool changed) override {
    for (StateObserver* o : all_) o->deviceUpdated(snapshot, changed);
  }
  void deviceRemoved(const std::string& id) override {
    for (StateObserver* o : all_) o->deviceRemoved(id);
  }

 private:
  std::vector<StateObserver*> all_;
};

// The file read and parsed once: the service's own keys and each part's table. The
// configuration, or the first fault found.
ConfigResult load(const std::string& path, std::span<Part* const> parts) {
  ConfigFileResult file = readConfigFile(path);
  if (!file.file) return {std::nullopt, file.error};
  std::vector<std::string> tables;
  for (Part* p : parts) tables.emplace_back(p->tableName());
  ConfigResult r = configOf(*file.file, tables);
  // Runs in the parts' order and stops at the first fault: if the second of three parts refuses
  // its table, the third is not checked and the caller gets the second's words.
  for (Part* p : parts) {
    if (!r.config) break;
    std::string fault = p->check(file.file->part(p->tableName()));
    if (!fault.empty()) r = {std::nullopt, fault};
  }
  return r;
}

// "3 devices: 2 ok, 1 silent; broker connected".
std::string statusLine(const Service& service, std::span<Part* const> parts) {
  std::string line = service.summary();
  for (Part* p : parts)
    if (std::string words = p->status(); !words.empty()) line += "; " + words;
  return line;
}

}  // namespace

int serveMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::span<Part* const> parts) {
  ServeOptions o;
  std::string error;
  if (!parse(args, o, error)) {
    std::fprintf(err, "lumvera serve: %s\nSúgó: lumvera serve --help\n", error.c_str());
    return kUsage;
  }
  if (o.help) {
    std::fputs(kHelp, out);
    return std::fflush(out) == 0 ? 0 : kFileFailed;
  }
  // Before any thread starts (the workers, the parts'), so that every one of them inherits
  // the blocked signals and only this loop sees them.
  platform::Signals signals(platform::Signals::HangUp::Reloads);
  ConfigResult loaded = load(o.configPath, parts);
  if (!loaded.config) {
    std::fprintf(err, "lumvera: %s\n", loaded.error.c_str());
    return kUsage;
  }
  // The trace's own head line, and its checks (never a terminal, a FIFO or a port).
  platform::SystemClock clock;
  std::unique_ptr<device::LineTrace> trace;
  // Opened before any worker starts, so an unusable path ends the program with 4 while no device
  // has been touched. The service later gets the path and title, not this object.
  if (!o.tracePath.empty()) {
    std::string why;
    trace = report::openTrace(o.tracePath, clock, report::versionText() + " serve", why);
    if (!trace) {
      std::fprintf(err, "lumvera: %s\n", why.c_str());
      return kFileFailed;
    }
  }

  // parse() has refused any unknown level, so the optional holds a value here.
  Logger log(err, *logLevelByName(o.level));
  platform::ServiceNotifier manager;
  Observers observers(parts);
  // Declared after log and observers and so destroyed before them, since the workers use both
  // until its destructor has stopped them.
  Service service(log, ServiceOptions{o.tracePath, report::versionText() + " serve"}, &observers);
  // Taken now because the next line moves the configuration away.
  const size_t count = loaded.config->devices.size();
  service.start(std::move(*loaded.config));
  for (Part* p : parts) p->apply(service);
  log.log(LogLevel::Info, "", "elindult: " + std::to_string(count) + " eszköz, " + o.configPath);
  manager.ready(statusLine(service, parts));

  // Without a manager nothing ticks, so that only the workers' own timers wake the process.
  constexpr int64_t kStatusEveryUs = 10'000'000;
  int64_t tickUs = -1;
  // Half the watchdog period leaves room for a late ping, capped at 10 s: a 30 s watchdog gives
  // min(15, 10) = 10 s, an 8 s one gives 4 s, and none gives 10 s.
  if (manager.listening())
    tickUs = manager.watchdogUs() > 0 ? std::min(manager.watchdogUs() / 2, kStatusEveryUs) : kStatusEveryUs;
  for (;;) {
    platform::SignalEvent s = signals.wait(tickUs);
    if (s == platform::SignalEvent::Stop) break;
    if (s == platform::SignalEvent::Reload) {
      ConfigResult again = load(o.configPath, parts);
      if (!again.config) {
        log.log(LogLevel::Error, "", "a beállítások újraolvasása nem sikerült, a régiek maradnak: " + again.error);
        // The loop goes on with the old workers and parts; apply() is not called, so nothing from
        // the refused file takes effect.
        continue;
      }
      service.reconfigure(std::move(*again.config));
      for (Part* p : parts) p->apply(service);
      log.log(LogLevel::Info, "",
              "beállítások újraolvasva: " + std::to_string(service.config().devices.size()) + " eszköz");
      continue;
    }
    // One worker that is not alive holds back the ping, so the manager's watchdog can run out,
    // while the status line is still sent.
    if (service.allAlive()) manager.alive();
    manager.status(statusLine(service, parts));
  }
  manager.stopping();
  // Parts may hold the service that apply() handed them, so they let go while it still runs.
  for (Part* p : parts) p->stop();
  service.stop();
  // 2 is SIGINT; any other stop signal is logged as SIGTERM.
  log.log(LogLevel::Info, "", "leállt (" + std::string(signals.stopSignal() == 2 ? "SIGINT" : "SIGTERM") + ")");
  return 0;
}

}  // namespace service
