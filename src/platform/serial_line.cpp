#include "platform/serial_line.h"

namespace platform {

const char* serialErrorReason(SerialError e) {
  switch (e) {
    case SerialError::None: return "rendben";
    case SerialError::NotSelected: return "nincs soros port kiválasztva";
    case SerialError::Missing: return "a port nem létezik";
    case SerialError::NotTerminal: return "nem soros port";
    case SerialError::Busy: return "a portot más program használja";
    case SerialError::NoPermission: return "nincs jogosultság a port megnyitásához";
    case SerialError::Gone: return "az eszköz eltűnt";
    case SerialError::Settings: return "a port nem fogadja el a beállítást";
    case SerialError::Failed: return "a port nem használható";
  }
  return "ismeretlen hiba";
}

std::string SerialFault::reason() const {
  std::string r = serialErrorReason(error);
  if (error == SerialError::Failed && sysErrno != 0) r += " (hibakód " + std::to_string(sysErrno) + ")";
  return r;
}

std::string SerialFault::text() const {
  std::string t = port.empty() ? std::string("COM") : port;
  if (!path.empty()) {
    t += " (" + path;
    if (!target.empty()) t += " -> " + target;
    t += ")";
  }
  return t + ": " + reason();
}

std::string comName(int portIndex) { return "COM" + std::to_string(portIndex + 1); }

}  // namespace platform
