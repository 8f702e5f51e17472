// Lumvera: reads, edits, saves and uploads the settings of the Mikrogép thermostat.
#include <cstdio>
#include <exception>

#include "app/app.h"
#include "device/driver.h"
#include "platform/clock.h"
#include "platform/posix_terminal.h"
#include "platform/serial_posix.h"

int main() {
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
