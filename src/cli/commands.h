// The jobs of the command line, each a function over the logic libraries: the same
// device protocol, driver, hom.cfg and data-file code as the full-screen program.
#pragma once

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/signals.h"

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
  platform::Signals& stop;           // the keyboard: stop signals act as a key
  std::FILE* out;
  std::FILE* err;
};

// Runs what the options ask for (help, version, or a command) and returns the exit
// code. Options::command must not be none unless help or version is set.
int run(const Options& options, Context& context);

}  // namespace cli
