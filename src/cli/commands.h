// The jobs of the command line, each a function over the logic libraries: the same
// device protocol, driver, hom.cfg and data-file code as the full-screen program.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/options.h"
#include "device/line_trace.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/serial_line.h"
#include "platform/stop_signals.h"

namespace cli {

// Exit codes (--help and the README list them).
enum ExitCode : int {
  kDone = 0,
  kDeviceFailed = 1,  // no answer, a broken transfer, or a wrong read-back
  kUsage = 2,
  kPortFailed = 3,  // the port could not be opened or went away
  kFileFailed = 4,  // a file could not be read or written, or is not a data file
};
// A stop signal ended the run: 128 + its number, as a shell reports it.
constexpr int stoppedExitCode(int signal) { return 128 + signal; }

// What a command runs against. The program passes the system's; tests pass their own.
struct Context {
  const platform::Clock& clock;      // the PC's local time; the monotonic clock for the driver
  platform::SerialOpener& comPorts;  // COM1..COM4 as the full-screen program finds them
  platform::StopSignals& stop;       // the keyboard: stop signals act as a key
  std::FILE* out;
  std::FILE* err;
};

// Runs what the options ask for (help, version, or a command) and returns the exit
// code. Options::command must not be none unless help or version is set.
int run(const Options& options, Context& context);

// Opens the trace file for appending; null, with a one-line error (UTF-8), when it
// cannot be written or must not be: a terminal, a FIFO nobody reads (at once), a comN
// entry of the working directory or the file at portPath. A label (the service's
// device id) marks each of its lines.
std::unique_ptr<device::LineTrace> openTrace(const std::string& path, const platform::Clock& clock,
                                             const std::string& title, std::string& error,
                                             const std::string& portPath = {}, const std::string& label = {});

// The one warning, UTF-8, after writing the trace at path failed: the trace is not
// complete.
std::string traceWriteWarning(const std::string& path, const platform::Error& e);

}  // namespace cli
