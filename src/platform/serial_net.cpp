#include "platform/serial_net.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include "platform/monotonic.h"
#include "platform/terminal.h"

namespace platform {
namespace {

namespace r = rfc2217;

// Longer than any URL a person writes; a bigger file is not an entry.
constexpr size_t kLongestEntry = 512;
// What one look at the socket takes in at most.
constexpr size_t kLongestReceive = 16 * 1024;

bool validHostName(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  for (char c : h)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

bool validIpv6(std::string_view h) {
  if (h.empty()) return false;
  for (char c : h)
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
  return true;
}

SerialError connectError(int err) {
  switch (err) {
    case ECONNREFUSED: return SerialError::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return SerialError::Unreachable;
    case ETIMEDOUT: return SerialError::ConnectTimeout;
    default: return SerialError::Failed;
  }
}

// Which of two failures of the addresses of one name says more.
int rank(SerialError e) {
  switch (e) {
    case SerialError::Refused: return 3;
    case SerialError::ConnectTimeout: return 2;
    case SerialError::Unreachable: return 1;
    default: return 0;
  }
}

r::Received receiveSome(int fd, r::Codec* codec, std::deque<uint8_t>& in, bool& closed) {
  r::Received got;
  uint8_t buffer[512];
  // Bounded, so that a server that never stops sending cannot keep us here.
  for (size_t taken = 0; taken < kLongestReceive;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      taken += static_cast<size_t>(n);
      if (codec)
        codec->receive(buffer, static_cast<size_t>(n), got);
      else
        got.data.insert(got.data.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
    break;
  }
  // Acknowledge at once: a server that holds back small segments until they are
  // acknowledged (Nagle) would otherwise wait out our delayed acknowledgement each time.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  in.insert(in.end(), got.data.begin(), got.data.end());
  return got;
}

// A host name is looked up on a thread of its own: the name service may take longer
// than the set-up bound, and a key must still stop it. An address is taken at once.
struct LookUp {
  std::string host, port;
  addrinfo* list = nullptr;
  int result = 0, sysErrno = 0;
  int done[2] = {-1, -1};  // a byte arrives on done[0] when the result is in
  ~LookUp() {
    if (list) freeaddrinfo(list);
    if (done[0] >= 0) ::close(done[0]);
    if (done[1] >= 0) ::close(done[1]);
  }
};

constexpr int kLookUpStopped = 1 << 20, kLookUpTimedOut = (1 << 20) + 1;

addrinfo hintsFor(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  return hints;
}

// getaddrinfo's result, kLookUpStopped or kLookUpTimedOut; list to be freed by the caller.
int lookUp(const NetAddress& a, int64_t deadline, KeyProbe* keys, addrinfo*& list, int& sysErrno) {
  addrinfo numeric = hintsFor(AI_NUMERICHOST);
  int gai = getaddrinfo(a.host.c_str(), a.port.c_str(), &numeric, &list);
  if (gai != EAI_NONAME) {
    sysErrno = errno;
    return gai;
  }
  auto job = std::make_shared<LookUp>();
  job->host = a.host;
  job->port = a.port;
  if (pipe2(job->done, O_CLOEXEC | O_NONBLOCK) != 0) {
    sysErrno = errno;
    return EAI_SYSTEM;
  }
  // The thread keeps its own share: given up on, it finishes and cleans up alone.
  std::thread([job] {
    addrinfo hints = hintsFor(0);
    job->result = getaddrinfo(job->host.c_str(), job->port.c_str(), &hints, &job->list);
    job->sysErrno = errno;
    [[maybe_unused]] ssize_t n = ::write(job->done[1], "", 1);
  }).detach();
  int keyFd = keys ? keys->pollFd() : -1;
  for (;;) {
    if (keys && keys->keyWaiting()) return kLookUpStopped;
    pollfd fds[2] = {{job->done[0], POLLIN, 0}, {keyFd, POLLIN, 0}};
    int64_t left = deadline - monotonicNowUs();
    if (left < 0) left = 0;
    timespec ts = toTimespec(left);
    int n = ppoll(fds, 2, &ts, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kLookUpTimedOut;
    if (fds[0].revents) break;
    if (fds[1].revents) keyFd = -1;  // no key after all (keyWaiting queued it): stop watching
  }
  list = std::exchange(job->list, nullptr);
  sysErrno = job->sysErrno;
  return job->result;
}

}  // namespace

bool parseNetUrl(std::string_view text, NetAddress& a) {
  NetAddress out;
  out.url = std::string(text);
  std::string_view rest;
  if (text.substr(0, 10) == "rfc2217://") {
    out.rfc2217 = true;
    rest = text.substr(10);
  } else if (text.substr(0, 9) == "socket://") {
    out.rfc2217 = false;
    rest = text.substr(9);
  } else {
    return false;
  }
  size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    out.host = std::string(rest.substr(1, close - 1));
    if (!validIpv6(out.host)) return false;
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    out.host = std::string(rest.substr(0, colon));
    if (!validHostName(out.host)) return false;
  }
  std::string_view port = rest.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  out.port = std::to_string(value);
  a = std::move(out);
  return true;
}

bool readNetEntry(const std::string& path, NetAddress& a) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  char buffer[kLongestEntry + 1];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<size_t>(in.gcount()));
  if (text.size() > kLongestEntry) return false;
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return parseNetUrl(text, a);
}

NetSerialLine::NetSerialLine(int fd, bool rfc2217, KeyProbe* keys, SerialFault names)
    : fd_(fd), rfc2217_(rfc2217), keys_(keys), fault_(std::move(names)) {
  fault_.error = SerialError::None;
  fault_.sysErrno = 0;
}

NetSerialLine::~NetSerialLine() { ::close(fd_); }

std::unique_ptr<NetSerialLine> NetSerialLine::connect(const NetAddress& a, const SerialFault& names,
                                                      KeyProbe* keys, SerialFault& fault,
                                                      int64_t boundUs) {
  fault = names;
  fault.target = a.url;
  fault.error = SerialError::None;
  fault.sysErrno = 0;
  const int64_t deadline = monotonicNowUs() + boundUs;

  addrinfo* list = nullptr;
  int sysErrno = 0;
  int gai = lookUp(a, deadline, keys, list, sysErrno);
  if (gai != 0) {
    fault.error = gai == kLookUpStopped     ? SerialError::Interrupted
                  : gai == kLookUpTimedOut  ? SerialError::ConnectTimeout
                  : gai == EAI_SYSTEM       ? SerialError::Failed
                                            : SerialError::NameNotFound;
    fault.sysErrno = gai == EAI_SYSTEM ? sysErrno : 0;
    return nullptr;
  }

  std::unique_ptr<NetSerialLine> line;
  SerialError worst = SerialError::None;
  int worstErrno = 0;
  for (addrinfo* ai = list; ai && !line; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    auto attempt = std::unique_ptr<NetSerialLine>(new NetSerialLine(fd, a.rfc2217, keys, fault));
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS || err == EINTR) {
        Wake w = attempt->wait(POLLOUT, deadline, -1, true);
        if (w == Wake::Key) {
          fault.error = SerialError::Interrupted;
          break;
        }
        if (w == Wake::Timeout) {
          err = ETIMEDOUT;
        } else {
          socklen_t len = sizeof err;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err != 0) {
      SerialError e = connectError(err);
      if (worst == SerialError::None || rank(e) > rank(worst)) {
        worst = e;
        worstErrno = err;
      }
      if (e == SerialError::ConnectTimeout) break;  // the bound is used up
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // one byte, one segment, now
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    line = std::move(attempt);
  }
  freeaddrinfo(list);
  if (fault.error == SerialError::Interrupted) return nullptr;
  if (!line) {
    fault.error = worst == SerialError::None ? SerialError::Failed : worst;
    fault.sysErrno = worst == SerialError::Failed ? worstErrno : 0;
    return nullptr;
  }
  if (a.rfc2217 && !line->negotiate(deadline)) {
    fault = line->fault_;
    return nullptr;
  }
  return line;
}

bool NetSerialLine::fail(SerialError e, int err) {
  fault_.error = e;
  fault_.sysErrno = err;
  return false;
}

bool NetSerialLine::negotiate(int64_t deadline) {
  send(codec_.start());
  while (!codec_.comPortActive()) {
    if (comPortRefused_) return fail(SerialError::NotRfc2217);
    if (closed_) return fail(SerialError::Dropped);
    Wake w = wait(POLLIN, deadline, -1, true);
    if (w == Wake::Key) return fail(SerialError::Interrupted);
    if (w == Wake::Timeout) return fail(SerialError::NotRfc2217);  // no answer to the option
    pump();
  }
  return true;
}

NetSerialLine::Wake NetSerialLine::wait(short events, int64_t deadline, int alsoFd, bool watchKeys) {
  int keyFd = watchKeys && keys_ ? keys_->pollFd() : -1;
  for (;;) {
    if (watchKeys && keys_ && keys_->keyWaiting()) return Wake::Key;
    short want = events;
    if (!out_.empty()) want |= POLLOUT;
    pollfd fds[3] = {{fd_, want, 0}, {alsoFd, POLLIN, 0}, {keyFd, POLLIN, 0}};
    int64_t left = deadline - monotonicNowUs();
    if (left < 0) left = 0;
    timespec ts = toTimespec(left);
    int n = ppoll(fds, 3, &ts, nullptr);  // negative descriptors are skipped
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Wake::Timeout;
    if (fds[0].revents & POLLOUT && !out_.empty()) flushOutput();
    if (fds[0].revents & (events | POLLHUP | POLLERR | POLLNVAL)) return Wake::Socket;
    if (fds[1].revents & POLLIN) return Wake::Other;
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) alsoFd = -1;
    // Terminal input that is no key (a mouse move) has been queued by keyWaiting: stop
    // watching the terminal so that it cannot keep waking us.
    if (fds[2].revents) keyFd = -1;
  }
}

bool NetSerialLine::pump() {
  if (closed_) return false;
  r::Received got = receiveSome(fd_, rfc2217_ ? &codec_ : nullptr, in_, closed_);
  const size_t before = in_.size() - got.data.size();
  size_t stale = 0;
  for (const r::Event& e : got.events) {
    if (e.kind == r::Event::ComPortRefused) comPortRefused_ = true;
    // Line and modem state notifications are read and dropped.
    if (e.kind == r::Event::Reply && e.command < std::size(replies_)) replies_[e.command] = e.value;
    // What came before the answer to a purge is older than the purge.
    if (e.kind == r::Event::Reply && e.command == r::PurgeData) stale = before + e.at;
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(stale));
  if (!got.answer.empty()) send(got.answer);
  return !closed_;
}

bool NetSerialLine::flushOutput() {
  while (!out_.empty() && !closed_) {
    ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closed_ = true;
  }
  return !closed_;
}

void NetSerialLine::send(const std::vector<uint8_t>& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  flushOutput();
}

IoResult NetSerialLine::dropped() {
  fail(SerialError::Dropped);
  return IoResult::Gone;
}

bool NetSerialLine::configure(const LineSettings& s) {
  if (!rfc2217_) {
    flushInput();
    if (closed_) return fail(SerialError::Dropped);
    fault_.error = SerialError::None;
    return true;
  }
  for (auto& reply : replies_) reply.reset();
  const uint8_t parity = s.parity == Parity::None  ? r::kParityNone
                         : s.parity == Parity::Odd ? r::kParityOdd
                                                   : r::kParityEven;
  const uint8_t stop = s.stopBits == 2 ? r::kStopTwo : r::kStopOne;
  std::vector<uint8_t> out = r::setBaudrate(static_cast<uint32_t>(s.baud));
  for (auto [command, value] : {std::pair{r::SetDatasize, uint8_t{8}},
                                {r::SetParity, parity},
                                {r::SetStopsize, stop},
                                {r::SetControl, r::kNoFlowControl},
                                {r::SetControl, r::kDtrOn},
                                {r::SetControl, r::kRtsOff}}) {
    std::vector<uint8_t> c = r::command(command, value);
    out.insert(out.end(), c.begin(), c.end());
  }
  send(out);
  // The modem line replies are not checked: a server on a port without modem lines
  // (a pty) does not send them.
  const uint32_t wanted[] = {0, static_cast<uint32_t>(s.baud), 8, parity, stop};
  const int64_t deadline = monotonicNowUs() + kNetSetupBoundUs;
  for (;;) {
    pump();
    bool all = true;
    for (int c = r::SetBaudrate; c <= r::SetStopsize; ++c) {
      if (!replies_[c]) {
        all = false;
      } else if (*replies_[c] != wanted[c]) {
        return fail(SerialError::NotConfirmed);
      }
    }
    if (all) break;
    if (closed_) return fail(SerialError::Dropped);
    Wake w = wait(POLLIN, deadline, -1, true);
    if (w == Wake::Key) return fail(SerialError::Interrupted);
    if (w == Wake::Timeout) return fail(SerialError::NotConfirmed);
  }
  purge(r::kPurgeBoth);
  if (closed_) return fail(SerialError::Dropped);
  fault_.error = SerialError::None;
  fault_.sysErrno = 0;
  return true;
}

IoResult NetSerialLine::writeByte(uint8_t byte) {
  if (closed_ || !flushOutput()) return dropped();
  if (!out_.empty()) return IoResult::WouldBlock;
  std::vector<uint8_t> bytes;
  if (rfc2217_)
    r::escape(byte, bytes);
  else
    bytes.push_back(byte);
  send(bytes);
  return closed_ ? dropped() : IoResult::Ok;
}

IoResult NetSerialLine::readByte(uint8_t& byte) {
  if (in_.empty()) pump();
  // Bytes that came before the server closed are still there to read.
  if (!in_.empty()) {
    byte = in_.front();
    in_.pop_front();
    return IoResult::Ok;
  }
  return closed_ ? dropped() : IoResult::WouldBlock;
}

WaitResult NetSerialLine::waitReadable(int64_t timeoutUs, int alsoFd) {
  const int64_t deadline = monotonicNowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  for (;;) {
    if (!in_.empty()) return WaitResult::Ready;
    if (closed_) {
      dropped();
      return WaitResult::Gone;
    }
    Wake w = wait(POLLIN, deadline, alsoFd, false);
    if (w == Wake::Other) return WaitResult::Other;
    if (w == Wake::Timeout) return WaitResult::Timeout;
    pump();  // telnet commands alone make no byte: wait on
  }
}

WaitResult NetSerialLine::waitWritable(int64_t timeoutUs) {
  const int64_t deadline = monotonicNowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  for (;;) {
    if (closed_ || !flushOutput()) {
      dropped();
      return WaitResult::Gone;
    }
    if (out_.empty()) return WaitResult::Ready;
    if (wait(POLLOUT, deadline, -1, false) == Wake::Timeout) return WaitResult::Timeout;
  }
}

void NetSerialLine::flushInput() { purge(r::kPurgeReceived); }

// The server answers a purge once it has done it, so whatever came before the answer is
// stale. Waiting for it keeps a late purge from eating the device's answer to the bytes
// sent next. A server that does not answer is not asked again.
void NetSerialLine::purge(uint8_t what) {
  pump();
  in_.clear();
  if (!rfc2217_ || !codec_.comPortActive() || !purgeAnswered_) return;
  replies_[r::PurgeData].reset();
  send(r::command(r::PurgeData, what));
  const int64_t deadline = monotonicNowUs() + kPurgeBoundUs;
  while (!replies_[r::PurgeData] && !closed_) {
    if (wait(POLLIN, deadline, -1, false) == Wake::Timeout) {
      purgeAnswered_ = false;
      in_.clear();
      break;
    }
    pump();
  }
}

void NetSerialLine::pause(int64_t timeoutUs) { sleepUs(timeoutUs); }

}  // namespace platform
