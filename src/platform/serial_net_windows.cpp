// Ports on a serial device server are not yet served on Windows: the URL is read and
// checked as everywhere, and opening it says the function is not there.
#include <cerrno>

#include "platform/serial_net.h"

namespace platform {

std::unique_ptr<NetSerialLine> NetSerialLine::open(const NetAddress& address, SerialFault& fault, KeyProbe*, int64_t) {
  fault.error = ErrorCode::Failed;
  fault.sysErrno = ENOSYS;
  fault.target = address.url;
  return nullptr;
}

}  // namespace platform
