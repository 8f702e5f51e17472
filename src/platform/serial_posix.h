// The serial line over POSIX termios.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/port_names.h"
#include "platform/serial_line.h"

namespace platform {

// The termios speed constant for a rate in baud; false when the system has none.
bool speedConstant(int baud, speed_t& speed);
// Raw mode for the device link: 8 data bits, the given stop bits and parity, receiver
// on, modem status lines ignored, no flow control, a read takes what has arrived. False when
// the speed has no termios constant (t is then left as it was).
bool makeRawLine(termios& t, const LineSettings& settings);

// Waits timeoutUs, or until fd (when not -1) becomes readable (Other): the gather of
// the lines on this system.
WaitResult waitAside(int64_t timeoutUs, int fd);

class PosixSerialLine final : public SerialLine {
 public:
  // Opens a serial device: exclusive, locked against a second user, not yet
  // configured; its line settings are given back when it is closed. The program's own
  // terminal is refused under any name. portName ("COM2") and shownPath only name it
  // in faults.
  static std::unique_ptr<PosixSerialLine> openPath(const std::string& path, const std::string& portName,
                                                   const std::string& shownPath, SerialFault& fault);
  ~PosixSerialLine() override;

  bool configure(const LineSettings& settings) override;
  IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override;
  IoResult read(uint8_t* bytes, size_t n, size_t& moved) override;
  WaitResult waitReadable(int64_t timeoutUs, int alsoFd) override;
  WaitResult waitWritable(int64_t timeoutUs) override;
  void flushInput() override;
  void pause(int64_t timeoutUs) override;
  WaitResult gather(int64_t timeoutUs, int alsoFd) override { return waitAside(timeoutUs, alsoFd); }
  const SerialFault& fault() const override { return fault_; }

  int fd() const { return fd_; }
  // A pseudo terminal: it has no modem lines and no parity.
  bool isPty() const { return pty_; }

 private:
  PosixSerialLine(int fd, bool pty, const termios& before, SerialFault names);
  WaitResult waitFor(short events, int64_t timeoutUs, int alsoFd);
  IoResult lost(int err);

  int fd_;
  bool pty_;
  termios before_;     // the settings found at open
  SerialFault fault_;  // error None until something fails; names filled in from the start
};

// Opens what a path names: a serial device, or a regular file holding the URL of a port
// on a serial device server (connecting then may be stopped by a key on keys). portName
// names the port in faults.
std::unique_ptr<SerialLine> openPortPath(const std::string& path, const std::string& portName, KeyProbe* keys,
                                         SerialFault& fault);
// openPortName (platform/port_names.h) does the same for a name that may also be such
// a URL itself.

// COM1..COM4: the entry com1..com4 in a directory (a link to the device, or the device
// itself) wins; without one, /dev/ttyS0../dev/ttyS3 when systemPorts is set.
// What an errno of opening a port means: EIO, ENXIO and ENODEV a device going or gone.
ErrorCode openError(int err);

// The process that holds the lock on the device a path names (following links), where
// the system's lock table tells; none when nobody does or it cannot be told.
std::optional<int> lockHolderPid(const std::string& path);
// A process's program as its command line names it: the program's file name and its
// first argument when that is a command ("lumvera serve"); empty when it cannot be read.
std::string programOf(int pid);

class PosixSerialOpener final : public SerialOpener {
 public:
  explicit PosixSerialOpener(std::string directory = ".", bool systemPorts = true)
      : dir_(std::move(directory)), systemPorts_(systemPorts) {}
  std::unique_ptr<SerialLine> open(int portIndex, SerialFault& fault) override;

  // The path COM(portIndex + 1) resolves to, without opening it; empty when none.
  std::string resolve(int portIndex) const;

 private:
  std::string dir_;
  bool systemPorts_;
};

}  // namespace platform
