// The program's words for what went wrong with a serial port (the platform layer
// reports only the kind of fault and the names involved).
#pragma once

#include <string>
#include <string_view>

#include "platform/serial_line.h"

namespace device {

// The Hungarian reason for an error kind, UTF-8: "a portot más program használja".
const char* serialErrorReason(platform::ErrorCode e);
// The reason with the system's error number where that is all there is, and for a busy
// port its holder where known: "a portot más program használja (PID 4242: lumvera serve)".
std::string portFaultReason(const platform::SerialFault& f);
// Port and path: "COM2 (com2 -> /dev/pts/3)"; a path that is the port's name is not
// repeated.
std::string portFaultWhere(const platform::SerialFault& f);
// Port, path and reason on one line, UTF-8: "COM2 (com2 -> /dev/pts/3): az eszköz eltűnt".
std::string portFaultText(const platform::SerialFault& f);
// What is wrong with a port name meant as a network port's URL (it has "://"), naming
// what is expected, UTF-8: "hiányzik a :PORT; rfc2217://GÉP:PORT vagy socket://GÉP:PORT
// kell". Empty when the name is such a URL or is not meant as one. The name itself is
// not repeated: it comes from outside, and the caller shows it as such.
std::string netUrlProblem(std::string_view name);

}  // namespace device
