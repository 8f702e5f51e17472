/*
 * Builds a port's display name from its zero-based index: 3 gives "COM4".
 */
#include "platform/serial_line.h"

namespace platform {

std::string comName(int portIndex) { return "COM" + std::to_string(portIndex + 1); }

}  // namespace platform
