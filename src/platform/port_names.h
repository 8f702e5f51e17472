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

// Whether "COMn" beyond COM4 names one of the system's own ports (Windows has COM1 to
// COM255), rather than being a mistake.
bool systemHasComPort(int number);

}  // namespace platform
