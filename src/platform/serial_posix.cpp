#include "platform/serial_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/error.h"
#include "platform/monotonic.h"
#include "platform/serial_net.h"

namespace platform {
namespace {

int64_t nowUs() { return monotonicNowUs(); }

bool deviceGoneErrno(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }

}  // namespace

ErrorCode openError(int err) {
  // A device that is going away (a pty whose far side just closed, a USB adapter being
  // pulled) fails its open with EIO, ENXIO or ENODEV.
  if (deviceGoneErrno(err)) return ErrorCode::Gone;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return ErrorCode::Missing;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorCode::NoPermission;
    case EBUSY: return ErrorCode::Busy;
    case EISDIR: return ErrorCode::NotTerminal;
    default: return ErrorCode::Failed;
  }
}

namespace {

bool sameDevice(dev_t device, const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

// The program's controlling terminal, whatever its standard descriptors are: the
// kernel keeps its device number in /proc/self/stat (tty_nr); 0 for none.
dev_t controllingTerminal() {
#ifdef __linux__
  char stat[1024] = {};
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return 0;
  // "pid (name) state ppid pgrp session tty_nr ...": the name may hold anything but
  // ends at the last ')'.
  const char* rest = std::strrchr(stat, ')');
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
  if (rest == nullptr || std::sscanf(rest + 1, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &ttyNr) != 5)
    return 0;
  const auto nr = static_cast<unsigned long>(ttyNr);
  return nr == 0 ? 0 : makedev((nr >> 8) & 0xFFF, (nr & 0xFF) | ((nr >> 12) & 0xFFF00));
#else
  return 0;
#endif
}

// The terminal the program runs on (its controlling terminal, /dev/tty, any of its
// standard descriptors), /dev/console, or the devices the kernel writes its console
// to: bytes and line settings meant for the thermostat must never reach them.
bool ownTerminalOrConsole(dev_t device) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (isatty(fd) && fstat(fd, &st) == 0 && st.st_rdev == device) return true;
  }
  if (const dev_t own = controllingTerminal(); own != 0 && own == device) return true;
  if (sameDevice(device, "/dev/tty")) return true;
  if (sameDevice(device, "/dev/console")) return true;
  // "tty0 ttyS0": where /dev/console leads.
  char active[256] = {};
  const int fd = ::open("/sys/class/tty/console/active", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, active, sizeof active - 1);
  ::close(fd);
  std::string names(active, n > 0 ? static_cast<size_t>(n) : 0);
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find_first_of(" \n", start);
    if (end == std::string::npos) end = names.size();
    if (end > start && sameDevice(device, ("/dev/" + names.substr(start, end - start)).c_str())) return true;
    start = end + 1;
  }
  return false;
}

bool isPseudoTerminal(int fd) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0) return true;
#ifdef __linux__
  struct stat st {};
  // Unix98 pty slaves have the majors 136..143.
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) return true;
#endif
  return false;
}

// One read or write, retried when a signal interrupts it. Moving 0 bytes means the
// other end hung up (reads return EAGAIN when there is nothing yet).
template <class Op>
IoResult moveBytes(Op op, size_t& moved, int& err) {
  moved = 0;
  for (;;) {
    ssize_t n = op();
    if (n > 0) {
      moved = static_cast<size_t>(n);
      return IoResult::Ok;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoResult::WouldBlock;
    err = n < 0 ? errno : EIO;
    return IoResult::Gone;
  }
}

int parityOf(const termios& t) {
  if (!(t.c_cflag & PARENB)) return 0;
  return (t.c_cflag & PARODD) ? 2 : 1;
}

}  // namespace

bool speedConstant(int baud, speed_t& speed) {
  switch (baud) {
    case 300: speed = B300; return true;
    case 600: speed = B600; return true;
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    default: return false;
  }
}

bool makeRawLine(termios& t, const LineSettings& s) {
  speed_t speed;
  if (!speedConstant(s.baud, speed)) return false;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  if (s.parity != Parity::None) t.c_cflag |= PARENB;
  if (s.parity == Parity::Odd) t.c_cflag |= PARODD;
  // With O_NONBLOCK this makes an empty read fail with EAGAIN, so that a read of 0
  // bytes means the line hung up (VMIN 0 would return 0 for "nothing yet").
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return true;
}

PosixSerialLine::PosixSerialLine(int fd, bool pty, const termios& before, SerialFault names)
    : fd_(fd), pty_(pty), before_(before), fault_(std::move(names)) {
  fault_.error = ErrorCode::None;
  fault_.sysErrno = 0;
}

PosixSerialLine::~PosixSerialLine() {
  // The port gets its line settings back (fails harmlessly when it is gone). TCSANOW:
  // the driver has had its answer to what it sent, and a drain could wait for good.
  tcsetattr(fd_, TCSANOW, &before_);
  // The exclusive flag outlives us while another fd holds the tty open (a simulator
  // keeps its pty slave open), so give it back before closing.
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

std::unique_ptr<PosixSerialLine> PosixSerialLine::openPath(const std::string& path, const std::string& portName,
                                                           const std::string& shownPath, SerialFault& fault) {
  fault.port = portName;
  fault.path = shownPath;
  fault.target.clear();
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n > 0) fault.target.assign(target, static_cast<size_t>(n));
  auto fail = [&](ErrorCode e, int err, int fd) {
    fault.error = e;
    fault.sysErrno = err;
    if (fd >= 0) ::close(fd);
    return nullptr;
  };

  // Checked before the open, so that not even opening touches the console; and again on
  // what was opened, unless it is the very device checked (the check reads /proc and
  // /sys, and a service opens its ports for every exchange).
  struct stat st {};
  std::optional<dev_t> checked;
  if (stat(path.c_str(), &st) == 0) {
    // A socket, FIFO or directory is no serial device (a socket's open would fail as
    // if a device had gone).
    if (!S_ISCHR(st.st_mode)) return fail(ErrorCode::NotTerminal, 0, -1);
    if (ownTerminalOrConsole(st.st_rdev)) return fail(ErrorCode::OwnTerminal, 0, -1);
    checked = st.st_rdev;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(openError(errno), errno, -1);
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && checked != st.st_rdev && ownTerminalOrConsole(st.st_rdev))
    return fail(ErrorCode::OwnTerminal, 0, fd);
  // The controlling terminal of this session under any name (a second device node).
  pid_t session = 0;
  if (ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0)) return fail(ErrorCode::OwnTerminal, 0, fd);
  if (!isatty(fd)) return fail(deviceGoneErrno(errno) ? ErrorCode::Gone : ErrorCode::NotTerminal, errno, fd);
  auto failedWith = [](int err) { return deviceGoneErrno(err) ? ErrorCode::Gone : ErrorCode::Failed; };
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(failedWith(errno), errno, fd);
    if (std::optional<int> pid = lockHolderPid(path)) {
      fault.holderPid = *pid;
      fault.holderName = programOf(*pid);
    }
    return fail(ErrorCode::Busy, EWOULDBLOCK, fd);
  }
  if (ioctl(fd, TIOCEXCL) != 0) return fail(failedWith(errno), errno, fd);
  // What the port was set to before, given back at close.
  termios before{};
  if (tcgetattr(fd, &before) != 0) return fail(failedWith(errno), errno, fd);

  fault.error = ErrorCode::None;
  fault.sysErrno = 0;
  return std::unique_ptr<PosixSerialLine>(new PosixSerialLine(fd, isPseudoTerminal(fd), before, fault));
}

IoResult PosixSerialLine::lost(int err) {
  fault_.error = deviceGoneErrno(err) ? ErrorCode::Gone : ErrorCode::Failed;
  fault_.sysErrno = err;
  return IoResult::Gone;
}

bool PosixSerialLine::configure(const LineSettings& s) {
  auto fail = [&](int err) {
    fault_.error = deviceGoneErrno(err) ? ErrorCode::Gone : ErrorCode::Settings;
    fault_.sysErrno = err;
    return false;
  };
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return fail(errno);
  if (!makeRawLine(t, s)) return fail(EINVAL);
  // The C library reports a pty's dropped parity as EINVAL after taking the rest; the
  // read-back below decides there.
  if (tcsetattr(fd_, TCSANOW, &t) != 0 && !(pty_ && errno == EINVAL)) return fail(errno);

  // tcsetattr succeeds when any part was taken; the read-back tells what was.
  termios back{};
  if (tcgetattr(fd_, &back) != 0) return fail(errno);
  bool same = cfgetospeed(&back) == cfgetospeed(&t) && cfgetispeed(&back) == cfgetispeed(&t) &&
              (back.c_cflag & CSIZE) == CS8 && (back.c_cflag & CSTOPB) == (t.c_cflag & CSTOPB);
  // A pty drops parity and has no modem lines; a real port must take both.
  if (!pty_ && parityOf(back) != parityOf(t)) same = false;
  if (!same) return fail(EINVAL);

  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  if (ioctl(fd_, TIOCMBIS, &dtr) != 0 && !pty_) return fail(errno);
  if (ioctl(fd_, TIOCMBIC, &rts) != 0 && !pty_) return fail(errno);
  if (tcflush(fd_, TCIOFLUSH) != 0) return fail(errno);
  fault_.error = ErrorCode::None;
  fault_.sysErrno = 0;
  return true;
}

IoResult PosixSerialLine::write(const uint8_t* bytes, size_t n, size_t& moved) {
  int err = 0;
  IoResult r = moveBytes([&] { return ::write(fd_, bytes, n); }, moved, err);
  return r == IoResult::Gone ? lost(err) : r;
}

IoResult PosixSerialLine::read(uint8_t* bytes, size_t n, size_t& moved) {
  int err = 0;
  IoResult r = moveBytes([&] { return ::read(fd_, bytes, n); }, moved, err);
  return r == IoResult::Gone ? lost(err) : r;
}

WaitResult PosixSerialLine::waitFor(short events, int64_t timeoutUs, int alsoFd) {
  const int64_t deadline = nowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {alsoFd, POLLIN, 0}};
    nfds_t count = alsoFd >= 0 ? 2 : 1;
    int64_t left = deadline - nowUs();
    if (left < 0) left = 0;
    timespec ts = toTimespec(left);
    int r = ppoll(fds, count, &ts, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      lost(errno);
      return WaitResult::Gone;
    }
    if (r == 0) return WaitResult::Timeout;
    // Data first: bytes that came before a hang-up are still there to read.
    if (fds[0].revents & events) return WaitResult::Ready;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      lost(EIO);
      return WaitResult::Gone;
    }
    if (count == 2) {
      if (fds[1].revents & POLLIN) return WaitResult::Other;
      // A closed or broken second descriptor would wake us at once forever.
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) alsoFd = -1;
    }
  }
}

WaitResult PosixSerialLine::waitReadable(int64_t timeoutUs, int alsoFd) { return waitFor(POLLIN, timeoutUs, alsoFd); }

WaitResult PosixSerialLine::waitWritable(int64_t timeoutUs) { return waitFor(POLLOUT, timeoutUs, -1); }

void PosixSerialLine::flushInput() { tcflush(fd_, TCIFLUSH); }

void PosixSerialLine::pause(int64_t timeoutUs) { sleepUs(timeoutUs); }

WaitResult waitAside(int64_t timeoutUs, int fd) {
  const int64_t deadline = nowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  while (fd >= 0) {
    const int64_t left = deadline - nowUs();
    if (left <= 0) return WaitResult::Timeout;
    pollfd p{fd, POLLIN, 0};
    const timespec ts = toTimespec(left);
    const int r = ppoll(&p, 1, &ts, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return WaitResult::Timeout;
    if (r > 0 && (p.revents & POLLIN)) return WaitResult::Other;
    break;  // a closed or broken descriptor would wake us at once forever
  }
  sleepUs(deadline - nowUs());
  return WaitResult::Timeout;
}

std::string PosixSerialOpener::resolve(int portIndex) const {
  if (portIndex < 0 || portIndex > 3) return {};
  std::string entry = "com" + std::to_string(portIndex + 1);
  std::string local = dir_ == "." ? entry : dir_ + "/" + entry;
  struct stat st {};
  if (lstat(local.c_str(), &st) == 0) return local;  // a dangling link counts: it is meant
  if (systemPorts_) return "/dev/ttyS" + std::to_string(portIndex);
  return {};
}

std::unique_ptr<SerialLine> PosixSerialOpener::open(int portIndex, SerialFault& fault) {
  fault = SerialFault{};
  if (portIndex < 0 || portIndex > 3) {
    fault.error = ErrorCode::NotSelected;
    return nullptr;
  }
  fault.port = comName(portIndex);
  std::string path = resolve(portIndex);
  if (path.empty()) {
    fault.error = ErrorCode::Missing;
    fault.path = dir_ == "." ? "com" + std::to_string(portIndex + 1) : dir_ + "/com" + std::to_string(portIndex + 1);
    return nullptr;
  }
  return openPortPath(path, comName(portIndex), keys_, fault);
}

std::unique_ptr<SerialLine> openPortPath(const std::string& path, const std::string& portName, KeyProbe* keys,
                                         SerialFault& fault) {
  // A regular file names a port on a serial device server.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    fault = SerialFault{};
    fault.port = portName;
    fault.path = path;
    NetAddress address;
    if (!readNetEntry(path, address)) {
      fault.error = ErrorCode::BadEntry;
      return nullptr;
    }
    return NetSerialLine::open(address, fault, keys);
  }
  return PosixSerialLine::openPath(path, portName, path, fault);
}

std::optional<int> lockHolderPid(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 4242 00:19:6 0 EOF"; waiters have "->" after the number.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (!(fields >> mode >> access >> pid >> where) || where != wanted) continue;
    if (kind != "FLOCK") continue;
    try {
      return std::stoi(pid);
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string programOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t at = 0; at < all.size() && args.size() < 2;) {
    const size_t end = std::min(all.find('\0', at), all.size());
    args.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  if (args.empty() || args[0].empty()) return {};
  std::string name = args[0].substr(args[0].rfind('/') == std::string::npos ? 0 : args[0].rfind('/') + 1);
  if (args.size() > 1 && !args[1].empty() && args[1][0] != '-' && args[1].find('/') == std::string::npos)
    name += " " + args[1];
  return shownText(name.substr(0, 80));
}

std::unique_ptr<SerialLine> openPortName(const std::string& name, const std::string& portName, KeyProbe* keys,
                                         SerialFault& fault) {
  if (meantAsNetUrl(name)) {
    fault = SerialFault{};
    fault.port = portName;
    NetAddress address;
    if (!parseNetUrl(name, address)) {
      fault.path = name;
      fault.error = ErrorCode::BadUrl;
      return nullptr;
    }
    return NetSerialLine::open(address, fault, keys);
  }
  return openPortPath(name, portName, keys, fault);
}

int highestComPort() { return 4; }

}  // namespace platform
