// Lumvera: reads, edits, saves and uploads the settings of the Mikrogép thermostat.
// Without a command it is the full-screen program; with one (lumvera --help) it runs
// that job without a terminal and exits; `lumvera serve` hands over to the service
// program, which alone loads the service's libraries.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/serve_command.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "device/driver.h"
#include "device/line_trace.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "platform/system.h"
#include "report/program_words.h"
#include "report/trace_file.h"

namespace {

// The full-screen program needs a terminal it can draw in: say so and leave the
// terminal alone otherwise.
bool terminalUsable() {
  std::string problem = platform::terminalProblem();
  if (problem.empty()) return true;
  platform::writeText(stderr, "lumvera: " + problem + "\n");
  return false;
}

// The full-screen program until it quits, or until a stop signal or the end of the
// terminal throws StopRequested out of a wait: then every part is torn down on the way
// out as at a quit (an exchange under way has been given up as on a key), without the
// exit question.
int runScreen(platform::Signals& signals, const std::string& tracePath) {
  platform::SystemClock clock;
  std::unique_ptr<device::LineTrace> trace;
  if (!tracePath.empty()) {
    std::string error;
    trace = report::openTrace(tracePath, clock, report::versionText(), error);
    if (!trace) {
      platform::writeText(stderr, "lumvera: " + error + "\n");
      return cli::kFileFailed;
    }
    // A crash still gives the trace its closing line.
    trace->closeOnSignals();
  }
  platform::useFileNameCodeSet(platform::fileNameCodeSet());  // names are spelt as the terminal's text
  std::unique_ptr<platform::Terminal> terminal = platform::openSystemTerminal(clock);
  terminal->watchStop(signals);
  std::unique_ptr<platform::SerialOpener> ports = platform::openSystemPorts();
  device::Driver driver(*ports, *terminal, clock, trace.get());  // the trace outlives it
  TPlatform platform{*terminal, clock};
  TMyApp app(platform, driver);
  app.run();
  return 0;
}

int runFullScreen(const std::string& tracePath) {
  // Blocked before any thread can start (a network port's name look-up), so that none
  // of them takes a stop signal.
  platform::Signals signals(platform::Signals::HangUp::Stops);
  if (!terminalUsable()) return 1;
  try {
    return runScreen(signals, tracePath);
  } catch (const platform::StopRequested& stop) {
    platform::endBySignal(stop.signal);
  }
}

int runCommand(const cli::Options& options) {
  platform::SystemClock clock;
  std::unique_ptr<platform::SerialOpener> ports = platform::openSystemPorts();
  platform::Signals stop(platform::Signals::HangUp::Stops);
  cli::Context context{clock, *ports, stop, stdout, stderr};
  return cli::run(options, context);
}

}  // namespace

int main(int argc, char** argv) {
  platform::openMissingStandardDescriptors();
  const std::vector<std::string> args = platform::programArguments(argc, argv);
  // The service has options of its own.
  if (args.size() > 1 && (args[1] == "serve" || args[1] == "passwd")) {
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    return args[1] == "serve" ? runServe(rest) : runPasswd(rest);
  }
  cli::Parsed parsed = cli::parseArguments(args);
  if (!parsed.error.empty()) {
    platform::writeText(stderr, "lumvera: " + parsed.error + "\nSúgó: lumvera --help\n");
    return cli::kUsage;
  }
  const cli::Options& o = parsed.options;
  try {
    if (o.help || o.version || o.command != cli::Command::None) return runCommand(o);
    return runFullScreen(o.tracePath);
  } catch (const std::exception& e) {
    platform::writeText(stderr, std::string("lumvera: ") + e.what() + "\n");
    return 1;
  }
}
