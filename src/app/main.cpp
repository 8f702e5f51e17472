// Lumvera: reads, edits, saves and uploads the settings of the Mikrogép thermostat.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/app.h"
#include "device/driver.h"
#include "platform/clock.h"
#include "platform/posix_terminal.h"
#include "platform/serial_posix.h"
#include "platform/terminal_type.h"

namespace {

// The full-screen program needs a terminal that can place the cursor: say so and leave
// the terminal alone otherwise.
bool terminalUsable() {
  const char* term = std::getenv("TERM");
  switch (platform::classifyTerminal(term)) {
    case platform::TerminalType::Usable: return true;
    case platform::TerminalType::Unnamed:
      std::fprintf(stderr, "lumvera: TERM is not set: the full-screen program needs the terminal's type "
                           "(e.g. TERM=xterm-256color)\n");
      return false;
    case platform::TerminalType::NoCursorAddressing:
      std::fprintf(stderr, "lumvera: the terminal type \"%s\" (TERM) cannot place the cursor, "
                           "which the full-screen program needs\n", term);
      return false;
  }
  return false;
}

}  // namespace

int main() {
  if (!terminalUsable()) return 1;
  try {
    platform::SystemClock clock;
    platform::PosixTerminal terminal(clock);
    platform::PosixSerialOpener ports;  // comN in the working directory, else /dev/ttyS*
    driverAttach(ports, terminal, clock);
    TPlatform platform{terminal, clock};
    {
      TMyApp app(platform);
      app.run();
    }
    driverDetach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumvera: %s\n", e.what());
    return 1;
  }
  return 0;
}
