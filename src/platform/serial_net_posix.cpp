// The network serial line's socket over POSIX: nonblocking, waited on with ppoll.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/monotonic.h"
#include "platform/serial_net.h"
#include "platform/terminal.h"

namespace platform::net {
namespace {

// A host name is looked up on a thread of its own: the name service may take longer
// than the set-up bound, and a key must still stop it. An address is taken at once.
struct LookUp {
  std::string host, port;
  addrinfo* list = nullptr;
  int result = 0, sysErrno = 0;
  int done[2] = {-1, -1};  // a byte arrives on done[0] when the result is in
  // Runs when the last share goes, whether the waiting caller's or the thread's, so neither can
  // pull the pipe or the list from under the other.
  ~LookUp() {
    if (list) freeaddrinfo(list);
    if (done[0] >= 0) ::close(done[0]);
    if (done[1] >= 0) ::close(done[1]);
  }
};

addrinfo hintsFor(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  return hints;
}

// EAI_SYSTEM is the one result whose reason is in errno; the rest count as a name that did not
// resolve.
Found found(int gai) {
  if (gai == 0) return Found::Yes;
  return gai == EAI_SYSTEM ? Found::Failed : Found::NoSuchName;
}

// The errno values the shared code knows.
int known(int err) { return err == EHOSTDOWN ? EHOSTUNREACH : err; }

}  // namespace

// Owns the descriptor and the whole address list; next only points into that list and is never
// freed by itself.
struct Socket::System {
  int fd = -1;
  addrinfo* list = nullptr;
  addrinfo* next = nullptr;  // the address connectNext tries
  ~System() {
    if (fd >= 0) ::close(fd);
    if (list) freeaddrinfo(list);
  }
};

Socket::Socket() : system_(std::make_unique<System>()) {}
Socket::~Socket() = default;

Found Socket::lookUp(const NetAddress& a, int64_t deadline, KeyProbe* keys, int& sysErrno) {
  if (system_->list) freeaddrinfo(system_->list);
  system_->list = system_->next = nullptr;
  // With AI_NUMERICHOST the resolver only parses, so this cannot block. EAI_NONAME then means the
  // host is not a literal address and needs the thread; any other result is final.
  addrinfo numeric = hintsFor(AI_NUMERICHOST);
  int gai = getaddrinfo(a.host.c_str(), a.port.c_str(), &numeric, &system_->list);
  if (gai != EAI_NONAME) {
    sysErrno = errno;
    system_->next = system_->list;
    return found(gai);
  }
  auto job = std::make_shared<LookUp>();
  job->host = a.host;
  job->port = a.port;
  if (pipe2(job->done, O_CLOEXEC | O_NONBLOCK) != 0) {
    sysErrno = errno;
    return Found::Failed;
  }
  // The thread keeps its own share: given up on, it finishes and cleans up alone.
  std::thread([job] {
    addrinfo hints = hintsFor(0);
    job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->list);
    // errno belongs to each thread, so it is saved here for the caller to read.
    job->sysErrno = errno;
    // Written last: once the byte can be read, result, sysErrno and list are complete. The byte is
    // the terminating zero of "".
    [[maybe_unused]] ssize_t n = ::write(job->done[1], "", 1);
  }).detach();
  int keyFd = keys ? keys->pollFd() : -1;
  for (;;) {
    // Asked before each poll, since a key already queued inside the probe would not make its
    // descriptor readable.
    if (keys && keys->keyWaiting()) return Found::Stopped;
    pollfd fds[2] = {{job->done[0], POLLIN, 0}, {keyFd, POLLIN, 0}};
    int64_t left = deadline - monotonicNowUs();
    if (left < 0) left = 0;
    timespec ts = toTimespec(left);
    int n = ppoll(fds, 2, &ts, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Found::TimedOut;
    if (fds[0].revents) break;
    if (fds[1].revents) keyFd = -1;  // no key after all (keyWaiting queued it): stop watching
  }
  // Taking the list out of the job leaves null there, so ~LookUp does not free what this socket
  // now owns.
  system_->list = system_->next = std::exchange(job->list, nullptr);
  sysErrno = job->sysErrno;
  return found(job->result);
}

int Socket::connectNext() {
  addrinfo* ai = system_->next;
  if (!ai) return kNoMoreAddresses;
  // Moves on before trying, so an address that fails is not tried again by the next call.
  system_->next = ai->ai_next;
  close();
  system_->fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (system_->fd < 0) return kNoSocket;
  if (::connect(system_->fd, ai->ai_addr, ai->ai_addrlen) == 0) return 0;
  const int err = errno;
  // A connect interrupted by a signal goes on in the background, just like EINPROGRESS; its
  // outcome comes from connectResult.
  return err == EINPROGRESS || err == EINTR ? kInProgress : known(err);
}

// Meant for after the wait on a pending connect has ended: SO_ERROR holds its outcome, 0 when
// connected.
int Socket::connectResult() {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(system_->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return known(err);
}

void Socket::noDelay() {
  int one = 1;
  setsockopt(system_->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  acknowledge();
}

bool Socket::isOpen() const { return system_->fd >= 0; }

void Socket::close() {
  if (system_->fd >= 0) ::close(system_->fd);
  // The -1 makes isOpen false, a second close harmless, and ppoll skip the entry.
  system_->fd = -1;
}

ptrdiff_t Socket::receive(uint8_t* bytes, size_t n) {
  for (;;) {
    ssize_t got = ::recv(system_->fd, bytes, n, MSG_DONTWAIT);
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // Also reached when recv returns 0, the peer's orderly end, so that callers can take 0 to mean
    // nothing has arrived yet.
    return -1;
  }
}

ptrdiff_t Socket::transmit(const uint8_t* bytes, size_t n) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. Fewer than n bytes may go out.
    ssize_t sent = ::send(system_->fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// Linux does not keep quick acknowledgement on for good, so pump asks for it again after each
// batch.
void Socket::acknowledge() {
  int one = 1;
  setsockopt(system_->fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

Seen Socket::wait(bool readable, bool writable, int64_t timeoutUs, int alsoSlot, int keySlot) {
  short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
  pollfd fds[3] = {{system_->fd, events, 0}, {alsoSlot, POLLIN, 0}, {keySlot, POLLIN, 0}};
  timespec ts = toTimespec(timeoutUs > 0 ? timeoutUs : 0);
  Seen seen;
  int n = ppoll(fds, 3, &ts, nullptr);  // negative descriptors are skipped
  // A signal returns with nothing set and no timeout; NetSerialLine::wait then works out the time
  // left and waits again.
  if (n < 0 && errno == EINTR) return seen;
  if (n <= 0) {
    seen.timedOut = true;
    return seen;
  }
  seen.other = fds[1].revents & POLLIN;
  seen.otherGone = fds[1].revents & (POLLHUP | POLLERR | POLLNVAL);
  seen.keys = fds[2].revents != 0;
  seen.readable = fds[0].revents & POLLIN;
  seen.writable = fds[0].revents & POLLOUT;
  // poll reports these even when not asked for, so a refused connect ends a wait for writability
  // too.
  seen.broken = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
  return seen;
}

}  // namespace platform::net
