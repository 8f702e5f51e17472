#include "platform/serial_net.h"

#include <errno.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/monotonic.h"
#include "platform/terminal.h"

namespace platform {
namespace net {

ErrorCode connectError(int err) {
  switch (err) {
    case ECONNREFUSED: return ErrorCode::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return ErrorCode::Unreachable;
    case ETIMEDOUT: return ErrorCode::ConnectTimeout;
    default: return ErrorCode::Failed;
  }
}

}  // namespace net
namespace {

namespace r = rfc2217;

// What one look at the socket takes in at most.
constexpr size_t kLongestReceive = 16 * 1024;

// Which of two failures of the addresses of one name says more.
int rank(ErrorCode e) {
  switch (e) {
    case ErrorCode::Refused: return 3;
    case ErrorCode::ConnectTimeout: return 2;
    case ErrorCode::Unreachable: return 1;
    default: return 0;
  }
}

}  // namespace

void NetSerialLine::ByteQueue::append(const uint8_t* begin, const uint8_t* end) {
  if (empty()) clear();
  bytes_.insert(bytes_.end(), begin, end);
}

void NetSerialLine::ByteQueue::consume(size_t n) {
  head_ += std::min(n, size());
  if (empty()) {
    clear();
  } else if (head_ >= 4096 && head_ * 2 >= bytes_.size()) {
    // Taken from the front more than is left: move the rest down, each byte at most once
    // more than it was appended.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(head_));
    head_ = 0;
  }
}

void NetSerialLine::ByteQueue::clear() {
  bytes_.clear();
  head_ = 0;
}

NetSerialLine::NetSerialLine(const NetAddress& address, SerialFault names, KeyProbe* keys, int64_t setUpBoundUs)
    : address_(address), keys_(keys), setUpBoundUs_(setUpBoundUs), fault_(std::move(names)) {}

NetSerialLine::~NetSerialLine() { close(); }

void NetSerialLine::close() {
  socket_.close();
  closed_ = true;
}

std::unique_ptr<NetSerialLine> NetSerialLine::open(const NetAddress& address, SerialFault& fault, KeyProbe* keys,
                                                   int64_t setUpBoundUs) {
  fault.target = address.url;
  fault.error = ErrorCode::None;
  fault.sysErrno = 0;
  return std::unique_ptr<NetSerialLine>(new NetSerialLine(address, fault, keys, setUpBoundUs));
}

bool NetSerialLine::fail(ErrorCode e, int err) {
  fault_.error = e;
  fault_.sysErrno = err;
  return false;
}

bool NetSerialLine::setUp() {
  if (stage_ != Stage::Pending) return stage_ == Stage::Ready;
  stage_ = Stage::Failed;
  const int64_t deadline = monotonicNowUs() + setUpBoundUs_;
  stale_ = true;
  if (!connectSocket(deadline)) return false;
  if (address_.rfc2217) {
    if (!negotiate(deadline)) return false;
    if (settings_ && !confirm(*settings_, deadline)) return false;
    if (!purge(r::kPurgeBoth, std::min(deadline, monotonicNowUs() + kPurgeBoundUs), true))
      return fail(ErrorCode::Interrupted);
  } else {
    pump();
    in_.clear();
  }
  if (closed_) return fault_ ? false : fail(ErrorCode::Dropped);
  stale_ = false;
  stage_ = Stage::Ready;
  fault_.error = ErrorCode::None;
  fault_.sysErrno = 0;
  return true;
}

bool NetSerialLine::connectSocket(int64_t deadline) {
  int sysErrno = 0;
  switch (socket_.lookUp(address_, deadline, keys_, sysErrno)) {
    case net::Found::Yes: break;
    case net::Found::Stopped: return fail(ErrorCode::Interrupted);
    case net::Found::TimedOut: return fail(ErrorCode::ConnectTimeout);
    case net::Found::Failed: return fail(ErrorCode::Failed, sysErrno);
    case net::Found::NoSuchName: return fail(ErrorCode::NameNotFound);
  }
  ErrorCode worst = ErrorCode::None;
  int worstErrno = 0;
  bool stopped = false;
  while (!socket_.isOpen() && !stopped) {
    int err = socket_.connectNext();
    if (err == net::kNoMoreAddresses) break;
    if (err == net::kNoSocket) continue;
    closed_ = false;
    if (err == net::kInProgress) {
      Wake w = wait(false, true, deadline, -1, true);
      if (w == Wake::Key) {
        stopped = true;
      } else if (w == Wake::Timeout) {
        err = ETIMEDOUT;
      } else {
        err = socket_.connectResult();
      }
    }
    if (err == 0 && !stopped) break;
    close();
    if (stopped) break;
    ErrorCode e = net::connectError(err);
    if (worst == ErrorCode::None || rank(e) > rank(worst)) {
      worst = e;
      worstErrno = err;
    }
    if (e == ErrorCode::ConnectTimeout) break;  // the bound is used up
  }
  if (stopped) return fail(ErrorCode::Interrupted);
  if (!socket_.isOpen()) {
    closed_ = true;
    return fail(worst == ErrorCode::None ? ErrorCode::Failed : worst, worst == ErrorCode::Failed ? worstErrno : 0);
  }
  socket_.noDelay();
  return true;
}

bool NetSerialLine::negotiate(int64_t deadline) {
  send(codec_.start());
  while (!codec_.comPortActive()) {
    if (comPortRefused_) return fail(ErrorCode::NotRfc2217);
    if (closed_) return fault_ ? false : fail(ErrorCode::Dropped);
    if (monotonicNowUs() >= deadline) return fail(ErrorCode::NotRfc2217);  // no answer to the option
    Wake w = wait(true, false, deadline, -1, true);
    if (w == Wake::Key) return fail(ErrorCode::Interrupted);
    if (w == Wake::Timeout) return fail(ErrorCode::NotRfc2217);
    pump();
  }
  return true;
}

bool NetSerialLine::confirm(const LineSettings& s, int64_t deadline) {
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
  for (;;) {
    bool all = true;
    for (int c = r::SetBaudrate; c <= r::SetStopsize; ++c) {
      if (!replies_[c])
        all = false;
      else if (*replies_[c] != wanted[c])
        return fail(ErrorCode::NotConfirmed);
    }
    if (all) return true;
    if (closed_) return fault_ ? false : fail(ErrorCode::Dropped);
    if (monotonicNowUs() >= deadline) return fail(ErrorCode::NotConfirmed);
    Wake w = wait(true, false, deadline, -1, true);
    if (w == Wake::Key) return fail(ErrorCode::Interrupted);
    if (w == Wake::Timeout) return fail(ErrorCode::NotConfirmed);
    pump();
  }
}

NetSerialLine::Wake NetSerialLine::wait(bool readable, bool writable, int64_t deadline, int alsoFd, bool watchKeys) {
  int keyFd = watchKeys && keys_ ? keys_->pollFd() : -1;
  for (bool first = true;; first = false) {
    if (watchKeys && keys_ && keys_->keyWaiting()) return Wake::Key;
    int64_t left = deadline - monotonicNowUs();
    if (left <= 0 && !first) return Wake::Timeout;
    net::Seen seen = socket_.wait(readable, writable || !out_.empty(), left > 0 ? left : 0, alsoFd, keyFd);
    if (seen.timedOut) return Wake::Timeout;
    // The caller's descriptor and the keyboard first: a socket that is always readable
    // must not hide them.
    if (seen.other) return Wake::Other;
    if (seen.otherGone) alsoFd = -1;
    if (seen.keys) {
      if (keys_->keyWaiting()) return Wake::Key;
      // Terminal input that is no key (a mouse move) has been queued by keyWaiting: stop
      // watching the terminal so that it cannot keep waking us.
      keyFd = -1;
    }
    if (seen.writable && !out_.empty()) flushOutput();
    if (seen.broken || (readable && seen.readable) || (writable && seen.writable)) return Wake::Socket;
  }
}

NetSerialLine::Pumped NetSerialLine::pump() {
  Pumped p;
  if (closed_) return p;
  r::Received got;
  uint8_t buffer[4096];
  // One batch at most, so that a server that never stops sending cannot keep us here.
  while (p.taken < kLongestReceive) {
    ptrdiff_t n = socket_.receive(buffer, sizeof buffer);
    if (n < 0) closed_ = true;
    if (n <= 0) break;
    p.taken += static_cast<size_t>(n);
    if (address_.rfc2217)
      codec_.receive(buffer, static_cast<size_t>(n), got);
    else
      got.data.insert(got.data.end(), buffer, buffer + n);
  }
  p.data = got.data.size();
  // Acknowledge at once: a server that holds back small segments until they are
  // acknowledged (Nagle) would otherwise wait out our delayed acknowledgement each time.
  if (p.taken > 0 && socket_.isOpen()) socket_.acknowledge();
  size_t fresh = 0;  // data from here on is newer than the settings
  for (const r::Event& e : got.events) {
    if (e.kind == r::Event::ComPortRefused) comPortRefused_ = true;
    // Line and modem state notifications are read and dropped.
    if (e.kind == r::Event::Reply && e.command < std::size(replies_)) replies_[e.command] = e.value;
    // What came before the answer to a purge is older than the purge.
    if (e.kind == r::Event::Reply && e.command == r::PurgeData && purgeWanted_) {
      purgeWanted_ = false;
      stale_ = false;
      in_.clear();
      fresh = e.at;
    }
  }
  if (!stale_) in_.append(got.data.data() + fresh, got.data.data() + got.data.size());
  if (!got.answer.empty()) send(got.answer);
  return p;
}

bool NetSerialLine::flushOutput() {
  while (!out_.empty() && !closed_) {
    ptrdiff_t n = socket_.transmit(out_.data(), out_.size());
    if (n < 0) closed_ = true;
    if (n <= 0) break;
    out_.consume(static_cast<size_t>(n));
  }
  return !closed_;
}

void NetSerialLine::send(const std::vector<uint8_t>& bytes) {
  if (closed_) return;
  out_.append(bytes.data(), bytes.data() + bytes.size());
  flushOutput();
  if (out_.size() > kSendQueueCap) {
    // A server that keeps asking and never reads the answers: the connection ends here.
    fail(ErrorCode::ServerFault);
    out_.clear();
    close();
  }
}

IoResult NetSerialLine::dropped() {
  if (!fault_) fail(ErrorCode::Dropped);  // a fault that closed it says more
  return IoResult::Gone;
}

bool NetSerialLine::configure(const LineSettings& s) {
  settings_ = s;
  if (stage_ == Stage::Pending) return true;  // the set-up sends them
  if (stage_ == Stage::Failed) return false;
  if (closed_) {
    dropped();
    return false;
  }
  const int64_t deadline = monotonicNowUs() + setUpBoundUs_;
  stale_ = true;  // what comes in until the new settings are confirmed is of the old ones
  if (address_.rfc2217) {
    if (!confirm(s, deadline)) return false;
    if (!purge(r::kPurgeBoth, std::min(deadline, monotonicNowUs() + kPurgeBoundUs), true))
      return fail(ErrorCode::Interrupted);
  } else {
    pump();
    in_.clear();
  }
  stale_ = false;
  if (closed_) {
    dropped();
    return false;
  }
  fault_.error = ErrorCode::None;
  fault_.sysErrno = 0;
  return true;
}

IoResult NetSerialLine::write(const uint8_t* bytes, size_t n, size_t& moved) {
  moved = 0;
  if (!setUp()) return IoResult::Gone;
  if (closed_ || !flushOutput()) return dropped();
  if (!out_.empty()) return IoResult::WouldBlock;
  std::vector<uint8_t> escaped;
  for (size_t i = 0; i < n; ++i) {
    if (address_.rfc2217)
      r::escape(bytes[i], escaped);
    else
      escaped.push_back(bytes[i]);
  }
  send(escaped);
  if (closed_) return dropped();
  moved = n;
  return IoResult::Ok;
}

IoResult NetSerialLine::read(uint8_t* bytes, size_t n, size_t& moved) {
  moved = 0;
  if (!setUp()) return IoResult::Gone;
  if (in_.empty()) pump();
  // Bytes that came before the server closed are still there to read.
  if (!in_.empty()) {
    moved = std::min(n, in_.size());
    std::copy(in_.data(), in_.data() + moved, bytes);
    in_.consume(moved);
    return IoResult::Ok;
  }
  return closed_ ? dropped() : IoResult::WouldBlock;
}

WaitResult NetSerialLine::waitReadable(int64_t timeoutUs, int alsoFd) {
  if (!setUp()) return WaitResult::Gone;
  const int64_t deadline = monotonicNowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  size_t commands = 0;
  for (;;) {
    if (!in_.empty()) return WaitResult::Ready;
    if (closed_) {
      dropped();
      return WaitResult::Gone;
    }
    // Telnet commands alone make no byte: a stream of them ends the wait at its time, or
    // earlier at the cap, for the caller to look at its keys and its clock.
    if (monotonicNowUs() >= deadline || commands >= kCommandBytesPerWait) return WaitResult::Timeout;
    Wake w = wait(true, false, deadline, alsoFd, false);
    if (w == Wake::Other) return WaitResult::Other;
    if (w == Wake::Timeout) return WaitResult::Timeout;
    Pumped p = pump();
    commands += p.taken - p.data;
  }
}

WaitResult NetSerialLine::waitWritable(int64_t timeoutUs) {
  if (!setUp()) return WaitResult::Gone;
  const int64_t deadline = monotonicNowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  for (;;) {
    if (closed_ || !flushOutput()) {
      dropped();
      return WaitResult::Gone;
    }
    if (out_.empty()) return WaitResult::Ready;
    if (monotonicNowUs() >= deadline) return WaitResult::Timeout;
    if (wait(false, true, deadline, -1, false) == Wake::Timeout) return WaitResult::Timeout;
  }
}

void NetSerialLine::flushInput() {
  if (!setUp()) return;
  purge(r::kPurgeReceived, monotonicNowUs() + kPurgeBoundUs, true);
}

// The server answers a purge once it has done it, so whatever came before the answer is
// stale. Waiting for it keeps a late purge from eating the device's answer to the bytes
// sent next. A server that does not answer is not asked again.
bool NetSerialLine::purge(uint8_t what, int64_t deadline, bool watchKeys) {
  pump();
  in_.clear();
  if (!address_.rfc2217 || !codec_.comPortActive() || !purgeAnswered_ || closed_) return true;
  stale_ = true;
  purgeWanted_ = true;
  send(r::command(r::PurgeData, what));
  bool stopped = false;
  while (purgeWanted_ && !closed_) {
    Wake w = monotonicNowUs() >= deadline ? Wake::Timeout : wait(true, false, deadline, -1, watchKeys);
    if (w == Wake::Timeout) {
      purgeAnswered_ = false;
      break;
    }
    if (w == Wake::Key) {
      stopped = true;
      break;
    }
    pump();
  }
  if (purgeWanted_) in_.clear();
  purgeWanted_ = false;
  stale_ = false;
  return !stopped;
}

void NetSerialLine::pause(int64_t timeoutUs) { sleepUs(timeoutUs); }

WaitResult NetSerialLine::gather(int64_t timeoutUs, int alsoFd) { return waitAside(timeoutUs, alsoFd); }

}  // namespace platform
