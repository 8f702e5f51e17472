#include "service/serve.h"

#include <memory>

#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/service_signals.h"
#include "report/program_words.h"
#include "report/trace_file.h"
#include "service/config.h"
#include "service/log.h"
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

}  // namespace

int serveMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const ServeHooks& hooks) {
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
  ConfigResult loaded = loadConfig(o.configPath);
  if (loaded.config && hooks.check) loaded.error = hooks.check(o.configPath);
  if (!loaded.config || !loaded.error.empty()) {
    std::fprintf(err, "lumvera: %s\n", loaded.error.c_str());
    return kUsage;
  }
  // The trace's own head line, and its checks (never a terminal, a FIFO or a port).
  platform::SystemClock clock;
  std::unique_ptr<device::LineTrace> trace;
  if (!o.tracePath.empty()) {
    std::string why;
    trace = report::openTrace(o.tracePath, clock, report::versionText() + " serve", why);
    if (!trace) {
      std::fprintf(err, "lumvera: %s\n", why.c_str());
      return kFileFailed;
    }
  }

  Logger log(err, *logLevelByName(o.level));
  platform::ServiceSignals signals;
  Service service(log, ServiceOptions{o.tracePath, report::versionText() + " serve"}, hooks.observer);
  const size_t count = loaded.config->devices.size();
  service.start(std::move(*loaded.config));
  log.log(LogLevel::info, "", "elindult: " + std::to_string(count) + " eszköz, " + o.configPath);
  if (hooks.ready) hooks.ready(service);

  for (;;) {
    platform::ServiceSignal s = signals.wait(hooks.tick && hooks.tickUs > 0 ? hooks.tickUs : -1);
    if (s == platform::ServiceSignal::Stop) break;
    if (s == platform::ServiceSignal::Reload) {
      ConfigResult again = loadConfig(o.configPath);
      if (again.config && hooks.check) again.error = hooks.check(o.configPath);
      if (!again.config || !again.error.empty()) {
        log.log(LogLevel::error, "", "a beállítások újraolvasása nem sikerült, a régiek maradnak: " + again.error);
        continue;
      }
      service.reconfigure(std::move(*again.config));
      log.log(LogLevel::info, "",
              "beállítások újraolvasva: " + std::to_string(service.config().devices.size()) + " eszköz");
      if (hooks.reloaded) hooks.reloaded(service);
      continue;
    }
    if (hooks.tick) hooks.tick(service);
  }
  if (hooks.stopping) hooks.stopping(service);
  service.stop();
  log.log(LogLevel::info, "", "leállt (" + std::string(signals.stopSignal() == 2 ? "SIGINT" : "SIGTERM") + ")");
  return 0;
}

}  // namespace service
