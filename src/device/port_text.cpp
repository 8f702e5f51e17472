/*
 * Puts a SerialFault into Hungarian for the user. The reason comes from the error kind, with an
 * error number or the holding process added where that helps, and the place from the port, path
 * and link target; portFaultText joins the two. netUrlProblem works from a name alone and needs no
 * fault. Nothing here keeps state between calls.
 */
#include "device/port_text.h"

#include "platform/serial_net.h"

namespace device {

using platform::ErrorCode;

const char* serialErrorReason(ErrorCode e) {
  // There is no default, so compilers that check switches over enums can point out a kind added
  // later without a text. Values outside the enum reach the return at the end.
  switch (e) {
    case ErrorCode::None: return "rendben";
    case ErrorCode::NotSelected: return "nincs soros port kiválasztva";
    case ErrorCode::Missing: return "a port nem létezik";
    case ErrorCode::NotTerminal: return "nem soros port";
    case ErrorCode::Busy: return "a portot más program használja";
    case ErrorCode::NoPermission: return "nincs jogosultság a port megnyitásához";
    case ErrorCode::Gone: return "az eszköz eltűnt";
    case ErrorCode::Settings: return "a port nem fogadja el a beállítást";
    case ErrorCode::Failed: return "a port nem használható";
    case ErrorCode::BadEntry: return "a fájlban rfc2217:// vagy socket://GÉP:PORT kell";
    case ErrorCode::BadUrl: return "a hálózati port címe rfc2217://GÉP:PORT vagy socket://GÉP:PORT";
    case ErrorCode::NameNotFound: return "a gép neve nem található";
    case ErrorCode::Refused: return "a szerver elutasította a kapcsolatot";
    case ErrorCode::Unreachable: return "a szerver nem érhető el";
    case ErrorCode::ConnectTimeout: return "a szerver nem válaszolt időben";
    case ErrorCode::NotRfc2217: return "a szerver nem RFC 2217 soros port szerver";
    case ErrorCode::NotConfirmed: return "a szerver nem erősítette meg a sebességet és a formátumot";
    case ErrorCode::Dropped: return "a szerver bontotta a kapcsolatot";
    case ErrorCode::Interrupted: return "kezelői leállítás";
    case ErrorCode::ServerFault: return "a szerver megszegte a protokollt";
    case ErrorCode::OwnTerminal: return "a port a program saját terminálja vagy a rendszerkonzol";
    // These four share the wording of NotTerminal, and the two after them that of BadEntry.
    case ErrorCode::NotRegularFile:
    case ErrorCode::NoReader:
    case ErrorCode::ThePort:
    case ErrorCode::Terminal: return "nem soros port";
    case ErrorCode::TooLarge:
    case ErrorCode::BadContents: return "a fájlban rfc2217:// vagy socket://GÉP:PORT kell";
    case ErrorCode::UnsafeLink: return "más felhasználó szimbolikus linkje közös könyvtárban";
  }
  return "ismeretlen hiba";
}

std::string portFaultReason(const platform::SerialFault& f) {
  std::string r = serialErrorReason(f.error);
  // The other kinds already name their cause, so the number is left out for them even when
  // sysErrno is set. Failed with 5 gives "a port nem használható (hibakód 5)".
  if (f.error == ErrorCode::Failed && f.sysErrno != 0) r += " (hibakód " + std::to_string(f.sysErrno) + ")";
  // The holder, so that whoever reads it knows what to stop: "(PID 4242: lumvera serve)".
  if (f.error == ErrorCode::Busy && f.holderPid > 0)
    r += " (PID " + std::to_string(f.holderPid) + (f.holderName.empty() ? "" : ": " + f.holderName) + ")";
  return r;
}

std::string portFaultWhere(const platform::SerialFault& f) {
  // Names from outside (a path, a link's target) are shown with their control
  // characters escaped.
  std::string t = f.port.empty() ? std::string("COM") : platform::shownText(f.port);
  std::string shown = f.path == f.port ? std::string() : platform::shownText(f.path);
  // Names are compared raw and escaped only for display. With the port and path both "/dev/ttyS0"
  // and the target "/dev/pts/3", the path is left out and the result is "/dev/ttyS0 (->
  // /dev/pts/3)".
  if (!f.target.empty() && f.target != f.port)
    shown += (shown.empty() ? "-> " : " -> ") + platform::shownText(f.target);
  return shown.empty() ? t : t + " (" + shown + ")";
}

std::string portFaultText(const platform::SerialFault& f) { return portFaultWhere(f) + ": " + portFaultReason(f); }

std::string netUrlProblem(std::string_view name) {
  // An ordinary path or port name leaves here with an empty result, so empty means no complaint,
  // not that the name is a URL.
  if (!platform::meantAsNetUrl(name)) return {};
  platform::NetAddress address;
  const char* what = nullptr;
  // Each case must either return or set what, because a std::string cannot be built from the null
  // pointer it starts as. The parsed address is not used.
  switch (platform::checkNetUrl(name, address)) {
    case platform::NetUrlError::None: return {};
    case platform::NetUrlError::Scheme: what = "a séma rfc2217:// vagy socket://, kisbetűvel"; break;
    case platform::NetUrlError::Host: what = "a GÉP név, IPv4-cím vagy [IPv6-cím], szóköz és más jel nélkül"; break;
    case platform::NetUrlError::NoPort: what = "hiányzik a :PORT"; break;
    case platform::NetUrlError::BadPort: what = "a PORT 1 és 65535 közötti szám"; break;
    case platform::NetUrlError::Trailing: what = "a PORT után nem állhat semmi"; break;
  }
  return std::string(what) + "; rfc2217://GÉP:PORT vagy socket://GÉP:PORT kell";
}

}  // namespace device
