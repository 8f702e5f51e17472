// Ports by the names the user gives them, as this system opens them.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_line.h"

namespace platform {

// Opens a port by its name: a device path (or Windows' COMn), a file naming a port on a
// serial device server, or such a URL itself (rfc2217://..., socket://...). portName
// names the port in faults; keys (may be null) stops a network set-up.
std::unique_ptr<SerialLine> openPortName(const std::string& name, const std::string& portName, KeyProbe* keys,
                                         SerialFault& fault);

// The highest n of the names COMn: 4 where COM1..COM4 are looked up as entries of the
// working directory, 255 on Windows, whose own ports they name.
int highestComPort();

}  // namespace platform
