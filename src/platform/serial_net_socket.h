// The system's side of a network serial line: the name look-up, one TCP connection and
// one wait on it together with the keyboard and the caller's handle. Everything else of
// the line (the addresses tried in turn, Telnet, the bounds) is the same on every system
// and lives in serial_net.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/serial_line.h"

namespace platform {

struct NetAddress;

// Waits timeoutUs, or until the handle or descriptor in alsoSlot (when not -1) becomes
// readable (Other): the gather of the lines on this system.
WaitResult waitAside(int64_t timeoutUs, int alsoSlot);

namespace net {

enum class Found : uint8_t { Yes, NoSuchName, Failed, Stopped, TimedOut };

// connectNext(): under way, wait until the socket is writable, then connectResult().
constexpr int kInProgress = -1;
// connectNext(): no socket could be made for this address; try the next.
constexpr int kNoSocket = -2;
// connectNext(): every address has been tried.
constexpr int kNoMoreAddresses = -3;

// What one wait saw.
struct Seen {
  bool timedOut = false;
  bool other = false;      // alsoSlot is readable
  bool otherGone = false;  // alsoSlot can no longer be waited on
  bool keys = false;       // the keyboard has input (a key or not)
  bool readable = false;   // data, or the end of the connection, to read
  bool writable = false;
  bool broken = false;  // the connection failed or ended
};

class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // The addresses of the host: a numeric one at once, a name on a thread of its own
  // until deadlineUs, for the name service may take longer; a key on keys stops it.
  // sysErrno: Failed's errno value.
  Found lookUp(const NetAddress& address, int64_t deadlineUs, KeyProbe* keys, int& sysErrno);
  // Starts connecting to the next address that lookUp found, without waiting: 0 when
  // connected, an errno value when refused at once, or one of the k... above.
  int connectNext();
  // After kInProgress and a wait that saw the socket writable or broken: 0 or errno.
  int connectResult();
  // Connected: one byte, one segment, now.
  void noDelay();
  bool isOpen() const;
  void close();

  // > 0: bytes received; 0: none now; -1: the connection ended or failed.
  ptrdiff_t receive(uint8_t* bytes, size_t n);
  // >= 0: bytes the system took; -1: the connection ended or failed.
  ptrdiff_t transmit(const uint8_t* bytes, size_t n);
  // Acknowledges what came in at once, where the system lets us choose.
  void acknowledge();
  // Waits at most timeoutUs for what is asked, alsoSlot and keySlot (each -1 for none;
  // on Windows handles, see windows::handleSlot). A wait may end having seen nothing.
  Seen wait(bool readable, bool writable, int64_t timeoutUs, int alsoSlot, int keySlot);

 private:
  struct System;
  std::unique_ptr<System> system_;
};

// The reason a connection failed with this errno value.
ErrorCode connectError(int err);

}  // namespace net
}  // namespace platform
