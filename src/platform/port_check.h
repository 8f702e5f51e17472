// A configured port looked at before it is ever opened: whether it can be a serial line
// at all, and which port it is, so that two names of one port are seen as one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/port_choice.h"

namespace platform {

enum class PortPathFault : uint8_t {
  None,           // a serial device, a network port, or nothing yet (an adapter plugged in later)
  Directory,      // a directory
  Fifo,           // a named pipe
  Socket,         // a socket
  NotNetEntry,    // a regular file that names no network port
  NotCharDevice,  // a block device
  NotTerminal,    // a character device that is no terminal (/dev/null)
  NotLine,        // a terminal that is no line of its own: /dev/tty, /dev/console, /dev/ptmx
};

struct PortLook {
  PortPathFault fault = PortPathFault::None;
  std::string path;  // what was looked at (where COMn leads); empty for a URL
  // Equal for two names of one port: a COMn entry and the path it leads to, symbolic
  // links, a second device node, two files or URLs naming one network address.
  std::string identity;
};

// COMn is looked up as the service opens it (the comN entry of comDirectory, else the
// system's port); nothing is opened, only looked at (a network port's file is read).
PortLook lookAtPort(const PortChoice& choice, const std::string& comDirectory);

}  // namespace platform
