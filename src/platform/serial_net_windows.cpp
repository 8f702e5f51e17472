// The network serial line's socket over Winsock: nonblocking through WSAEventSelect, so
// that one WaitForMultipleObjects waits for it together with the console and the
// caller's stop event, as the serial line over a COM port waits.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/monotonic.h"
#include "platform/serial_net.h"
#include "platform/terminal.h"
#include "platform/windows_text.h"

namespace platform::net {
namespace {

// Winsock's error numbers as the errno values the shared code knows.
int errnoOfSocket(int error) {
  switch (error) {
    case 0: return 0;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN: return EHOSTUNREACH;
    case WSAENETDOWN: return ENETDOWN;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNRESET:
    case WSAECONNABORTED: return ECONNRESET;
    case WSAEACCES: return EACCES;
    case WSAEMFILE: return EMFILE;
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return windows::errnoOf(static_cast<DWORD>(error));
  }
}

// Winsock is started once for the process and left running to its end.
int startWinsock() {
  static const int error = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return error;
}

// A host name is looked up on a thread of its own: the name service may take longer
// than the set-up bound, and a key must still stop it. An address is taken at once.
struct LookUp {
  std::string host, port;
  addrinfo* list = nullptr;
  int result = 0;
  windows::Handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // set when the result is in
  ~LookUp() {
    if (list) freeaddrinfo(list);
  }
};

addrinfo hintsFor(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  return hints;
}

Found found(int gai, int& sysErrno) {
  if (gai == 0) return Found::Yes;
  if (gai == WSANOTINITIALISED || gai == WSA_NOT_ENOUGH_MEMORY || gai == WSAENOBUFS) {
    sysErrno = errnoOfSocket(gai);
    return Found::Failed;
  }
  return Found::NoSuchName;
}

}  // namespace

struct Socket::System {
  SOCKET socket = INVALID_SOCKET;
  // Set by Winsock for what WSAEventSelect asks; reset when the events are taken.
  windows::Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  addrinfo* list = nullptr;
  addrinfo* next = nullptr;  // the address connectNext tries
  // Winsock tells of each of these once; kept so that a wait sees them as poll would.
  bool canWrite = false;
  bool ended = false;
  bool connectSeen = false;
  int connectError = 0;

  ~System() {
    closeSocket();
    if (list) freeaddrinfo(list);
  }
  void closeSocket() {
    if (socket != INVALID_SOCKET) closesocket(socket);
    socket = INVALID_SOCKET;
    canWrite = ended = connectSeen = false;
    connectError = 0;
  }
  // Takes what Winsock has recorded since the last look.
  void takeEvents() {
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(socket, event.get(), &events) != 0) {
      ended = true;
      return;
    }
    if (events.lNetworkEvents & FD_CONNECT) {
      connectSeen = true;
      connectError = events.iErrorCode[FD_CONNECT_BIT];
      if (connectError == 0) canWrite = true;
    }
    if (events.lNetworkEvents & FD_WRITE) canWrite = true;
    if (events.lNetworkEvents & FD_CLOSE) ended = true;
  }
  bool bytesWaiting() const {
    u_long n = 0;
    return ioctlsocket(socket, FIONREAD, &n) == 0 && n > 0;
  }
};

Socket::Socket() : system_(std::make_unique<System>()) {}
Socket::~Socket() = default;

Found Socket::lookUp(const NetAddress& a, int64_t deadline, KeyProbe* keys, int& sysErrno) {
  if (system_->list) freeaddrinfo(system_->list);
  system_->list = system_->next = nullptr;
  if (const int error = startWinsock(); error != 0) {
    sysErrno = errnoOfSocket(error);
    return Found::Failed;
  }
  addrinfo numeric = hintsFor(AI_NUMERICHOST);
  if (getaddrinfo(a.host.c_str(), a.port.c_str(), &numeric, &system_->list) == 0) {
    system_->next = system_->list;
    return Found::Yes;
  }
  system_->list = nullptr;
  auto job = std::make_shared<LookUp>();
  job->host = a.host;
  job->port = a.port;
  if (!job->done) {
    sysErrno = windows::lastErrno();
    return Found::Failed;
  }
  // The thread keeps its own share: given up on, it finishes and cleans up alone.
  std::thread([job] {
    addrinfo hints = hintsFor(0);
    job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->list);
    SetEvent(job->done.get());
  }).detach();
  HANDLE key = keys && keys->pollFd() != -1 ? windows::slotHandle(keys->pollFd()) : nullptr;
  for (;;) {
    if (keys && keys->keyWaiting()) return Found::Stopped;
    HANDLE handles[2] = {job->done.get(), key};
    const DWORD r = WaitForMultipleObjects(key ? 2 : 1, handles, FALSE, windows::waitMs(deadline - monotonicNowUs()));
    if (r == WAIT_OBJECT_0) break;
    if (key && r == WAIT_OBJECT_0 + 1) {
      key = nullptr;  // no key after all (keyWaiting queued it): stop watching
      continue;
    }
    return Found::TimedOut;
  }
  system_->list = system_->next = std::exchange(job->list, nullptr);
  return found(job->result, sysErrno);
}

int Socket::connectNext() {
  System& s = *system_;
  addrinfo* ai = s.next;
  if (!ai) return kNoMoreAddresses;
  s.next = ai->ai_next;
  s.closeSocket();
  if (!s.event) return kNoSocket;
  s.socket = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (s.socket == INVALID_SOCKET) return kNoSocket;
  // Not handed to the programs this one starts.
  SetHandleInformation(reinterpret_cast<HANDLE>(s.socket), HANDLE_FLAG_INHERIT, 0);
  ResetEvent(s.event.get());
  // Also makes the socket nonblocking.
  if (WSAEventSelect(s.socket, s.event.get(), FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
    s.closeSocket();
    return kNoSocket;
  }
  if (::connect(s.socket, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) {
    s.canWrite = true;
    return 0;
  }
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK ? kInProgress : errnoOfSocket(error);
}

int Socket::connectResult() {
  System& s = *system_;
  if (s.connectSeen) return errnoOfSocket(s.connectError);
  int error = 0;
  int len = sizeof error;
  if (getsockopt(s.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) error = WSAGetLastError();
  return errnoOfSocket(error);
}

void Socket::noDelay() {
  BOOL one = TRUE;
  setsockopt(system_->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

bool Socket::isOpen() const { return system_->socket != INVALID_SOCKET; }

void Socket::close() { system_->closeSocket(); }

ptrdiff_t Socket::receive(uint8_t* bytes, size_t n) {
  const int got =
      ::recv(system_->socket, reinterpret_cast<char*>(bytes), static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
  if (got > 0) return got;
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return -1;
}

ptrdiff_t Socket::transmit(const uint8_t* bytes, size_t n) {
  const int sent =
      ::send(system_->socket, reinterpret_cast<const char*>(bytes), static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
  if (sent >= 0) return sent;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
  system_->canWrite = false;  // until Winsock says FD_WRITE
  return 0;
}

// Windows acknowledges on its own schedule; there is no per-call choice.
void Socket::acknowledge() {}

Seen Socket::wait(bool readable, bool writable, int64_t timeoutUs, int alsoSlot, int keySlot) {
  System& s = *system_;
  Seen seen;
  HANDLE handles[3];
  DWORD count = 0;
  // The lowest index wins when several are set: the caller's handle, then the keyboard.
  const DWORD alsoAt = alsoSlot != -1 ? count : MAXDWORD;
  if (alsoSlot != -1) handles[count++] = windows::slotHandle(alsoSlot);
  const DWORD keyAt = keySlot != -1 ? count : MAXDWORD;
  if (keySlot != -1) handles[count++] = windows::slotHandle(keySlot);
  const bool open = s.socket != INVALID_SOCKET;
  if (open) handles[count++] = s.event.get();
  auto look = [&] {
    if (!open) return;
    s.takeEvents();
    seen.readable = s.ended || s.bytesWaiting();
    seen.writable = s.canWrite;
    seen.broken = s.ended || (s.connectSeen && s.connectError != 0);
  };
  look();
  const bool ready = seen.broken || (readable && seen.readable) || (writable && seen.writable);
  if (count == 0) {
    if (!ready) {
      sleepUs(timeoutUs);
      seen.timedOut = true;
    }
    return seen;
  }
  const DWORD r = WaitForMultipleObjects(count, handles, FALSE, ready ? 0 : windows::waitMs(timeoutUs));
  if (r == WAIT_TIMEOUT) {
    seen.timedOut = !ready;
  } else if (r == WAIT_FAILED) {
    // A handle that cannot be waited on: the caller's is dropped, else the time passes.
    if (alsoSlot != -1) {
      seen.otherGone = true;
    } else if (!ready) {
      sleepUs(timeoutUs);
      seen.timedOut = true;
    }
  } else if (r - WAIT_OBJECT_0 == alsoAt) {
    seen.other = true;
  } else if (r - WAIT_OBJECT_0 == keyAt) {
    seen.keys = true;
  } else {
    look();
  }
  return seen;
}

}  // namespace platform::net
