#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "platform/port_check.h"
#include "platform/serial_net.h"
#include "platform/serial_posix.h"

namespace platform {
namespace {

std::string netIdentity(const NetAddress& a) {
  std::string host = a.host;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "net " + host + ":" + a.port;
}

// The kernel files every terminal device, serial ports and USB adapters among them,
// under the tty class; Unix98 pty slaves (majors 136..143) have no entry there.
bool isTerminalDevice(dev_t device) {
  if (major(device) >= 136 && major(device) <= 143) return true;
  const std::string entry =
      "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/subsystem";
  std::error_code ec;
  const std::filesystem::path subsystem = std::filesystem::read_symlink(entry, ec);
  // Without /sys nothing is known: the open will tell.
  if (ec) return !std::filesystem::exists("/sys/dev/char", ec);
  return subsystem.filename() == "tty";
}

// Where `path` leads, its symbolic links followed even when the last one dangles (the
// adapter it names is not plugged in yet).
std::string wayTo(const std::string& path) {
  std::error_code ec;
  // Absolute first: a missing name and the same name behind "./" are one port.
  std::filesystem::path at = std::filesystem::absolute(path, ec);
  if (ec) at = path;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(at, ec); ++hops) {
    const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  std::filesystem::path shown = std::filesystem::weakly_canonical(at, ec);
  return ec ? path : shown.string();
}

}  // namespace

PortLook lookAtPort(const PortChoice& choice, const std::string& comDirectory) {
  PortLook look;
  NetAddress address;
  if (choice.portIndex < 0 && parseNetUrl(choice.path, address)) {
    look.identity = netIdentity(address);
    return look;
  }
  const std::string path =
      choice.portIndex >= 0 ? PosixSerialOpener(comDirectory).resolve(choice.portIndex) : choice.path;
  look.path = path;
  look.identity = "path " + wayTo(path);
  struct stat st {};
  // A regular file names a port on a serial device server, as the open reads it.
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!readNetEntry(path, address)) {
      look.fault = PortPathFault::NotNetEntry;
      return look;
    }
    look.identity = netIdentity(address);
    return look;
  }
  if (stat(path.c_str(), &st) != 0) return look;  // missing: it may come
  if (S_ISDIR(st.st_mode)) {
    look.fault = PortPathFault::Directory;
  } else if (S_ISFIFO(st.st_mode)) {
    look.fault = PortPathFault::Fifo;
  } else if (S_ISSOCK(st.st_mode)) {
    look.fault = PortPathFault::Socket;
  } else if (S_ISREG(st.st_mode)) {
    look.fault = PortPathFault::NotNetEntry;  // through a link: the open takes it as a device
  } else if (!S_ISCHR(st.st_mode)) {
    look.fault = PortPathFault::NotCharDevice;
  } else if (major(st.st_rdev) == 5 && minor(st.st_rdev) <= 2) {
    look.fault = PortPathFault::NotLine;  // /dev/tty, /dev/console, /dev/ptmx
  } else if (!isTerminalDevice(st.st_rdev)) {
    look.fault = PortPathFault::NotTerminal;
  } else {
    look.identity = "char " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  }
  return look;
}

}  // namespace platform
