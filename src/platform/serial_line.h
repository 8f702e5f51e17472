// One serial port as the device driver sees it: bytes in, bytes out, wait with a bound.
// The operating system's serial interface sits behind SerialLine; the driver gets its
// lines from a SerialOpener, so tests can hand it a scripted line instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"

namespace platform {

class KeyProbe;

enum class Parity : uint8_t { None, Even, Odd };

// Always 8 data bits, no flow control.
struct LineSettings {
  int baud = 1200;
  int stopBits = 1;  // 1 or 2
  Parity parity = Parity::None;
  bool operator==(const LineSettings&) const = default;
};

// What went wrong with a port, with the names the user knows it by (the program
// words it).
struct SerialFault {
  ErrorCode error = ErrorCode::None;
  std::string port;    // "COM2"
  std::string path;    // what was opened: "com2" or "/dev/ttyS1"
  std::string target;  // where a link in the working directory points, if it is one
  int sysErrno = 0;
  int holderPid = 0;       // Busy: the process that holds the port, where the system tells; 0: unknown
  std::string holderName;  // its program ("lumvera serve"), where it can be read

  explicit operator bool() const { return error != ErrorCode::None; }
  // The error without the names.
  Error reason() const { return {error, sysErrno}; }
  void fail(Error e) {
    error = e.code;
    sysErrno = e.sysErrno;
  }
};

enum class IoResult : uint8_t { Ok, WouldBlock, Gone };
enum class WaitResult : uint8_t { Ready, Other, Timeout, Gone };

class SerialLine {
 public:
  virtual ~SerialLine() = default;  // closes the port

  // Finishes what opening put off: a network line connects at its first use, so that
  // opening a port never keeps the program waiting. False, with fault() set, when that
  // fails; any other call sets up first as well.
  virtual bool setUp() { return true; }
  // Programs speed, stop bits and parity, raises DTR, drops RTS and empties both
  // directions. False, with fault() set, when the port refuses.
  virtual bool configure(const LineSettings& settings) = 0;
  // Hands the transmitter as many of the n bytes as it takes now, in one go; `moved`
  // says how many. WouldBlock when it took none.
  virtual IoResult write(const uint8_t* bytes, size_t n, size_t& moved) = 0;
  // Takes up to n received bytes in one go; `moved` says how many. WouldBlock when none
  // has arrived.
  virtual IoResult read(uint8_t* bytes, size_t n, size_t& moved) = 0;
  IoResult writeByte(uint8_t byte) {
    size_t moved = 0;
    return write(&byte, 1, moved);
  }
  IoResult readByte(uint8_t& byte) {
    size_t moved = 0;
    return read(&byte, 1, moved);
  }
  // Waits at most timeoutUs until a byte can be read (Ready) or alsoFd (when not -1)
  // becomes readable (Other).
  virtual WaitResult waitReadable(int64_t timeoutUs, int alsoFd) = 0;
  // Waits at most timeoutUs until the transmitter can take a byte.
  virtual WaitResult waitWritable(int64_t timeoutUs) = 0;
  // Drops whatever has been received and not yet read.
  virtual void flushInput() = 0;
  // Lets timeoutUs pass without touching the line.
  virtual void pause(int64_t timeoutUs) = 0;
  // Lets bytes gather on the line for timeoutUs without waking at each of them; ends
  // early (Other) when alsoFd (when not -1) becomes readable, else Timeout.
  virtual WaitResult gather(int64_t timeoutUs, int alsoFd) = 0;
  // Set when an operation failed: Gone after a hang-up, Settings after configure.
  virtual const SerialFault& fault() const = 0;
};

class SerialOpener {
 public:
  virtual ~SerialOpener() = default;
  // Opens COM(portIndex + 1), portIndex 0..3. Null, with fault filled in, on failure.
  virtual std::unique_ptr<SerialLine> open(int portIndex, SerialFault& fault) = 0;
  // The keyboard that may stop a slow open (a network connection being set up). An
  // opener that serves through another passes it on.
  virtual void watchKeys(KeyProbe* keys) { keys_ = keys; }

 protected:
  KeyProbe* keys_ = nullptr;
};

// "COM1" .. "COM4" for 0..3.
std::string comName(int portIndex);

}  // namespace platform
