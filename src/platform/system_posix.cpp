/*
 * Answers the system questions of main() on POSIX, mostly by handing them to the terminal, serial
 * and locale code. Stops are real signals here and arguments and text pass through as bytes, so
 * nothing is converted.
 */
#include <signal.h>

#include <cstdlib>

#include "platform/error.h"
#include "platform/posix_terminal.h"
#include "platform/serial_posix.h"
#include "platform/system.h"
#include "platform/terminal_type.h"

namespace platform {

std::string terminalProblem() {
  const char* term = std::getenv("TERM");
  switch (classifyTerminal(term)) {
    case TerminalType::Usable: return {};
    case TerminalType::Unnamed:
      return "TERM is not set: the full-screen program needs the terminal's type (e.g. TERM=xterm-256color)";
    // term is not null here: classifyTerminal answers Unnamed for a null or empty one.
    case TerminalType::NoCursorAddressing:
      return "the terminal type \"" + shownText(term) +
             "\" (TERM) cannot place the cursor, which the full-screen program needs";
  }
  // The switch covers each enumerator; this return only serves a value outside them.
  return {};
}

std::unique_ptr<Terminal> openSystemTerminal(const Clock& clock) { return std::make_unique<PosixTerminal>(clock); }

// comN in the working directory, else /dev/ttyS*.
std::unique_ptr<SerialOpener> openSystemPorts() { return std::make_unique<PosixSerialOpener>(); }

const char* stopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "?";
  }
}

bool stopsAreConsoleEvents() { return false; }

std::string fileNameCodeSet() { return localeCodeSet(); }

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool writeText(std::FILE* f, std::string_view text) {
  // The flush counts too, as buffered bytes may fail only then.
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

}  // namespace platform
