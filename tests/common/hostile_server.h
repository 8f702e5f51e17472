// A serial device server on 127.0.0.1 that misbehaves on purpose, for the network line's
// tests, its benchmark and the soak: one connection at a time, each served in one of the
// modes below. Every mode is bounded: it ends when the client closes, when the server is
// stopped, after kServeBoundMs, or after kSentBound bytes.
//
// Where a mode plays fair it answers like a Com Port Control server: DO COM-PORT-OPTION,
// every SET-* confirmed with its value, PURGE-DATA answered; with a relay device (a
// simulator's pty) it opens the device for each connection, sets the device's line as
// the client asks and passes data both ways, as ser2net would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_listener.h"
#include "platform/serial_posix.h"

namespace hostile {

enum class Mode : uint8_t {
  Fair,                   // a good server (with a relay: a working line)
  IacFloodBeforeConfirm,  // escaped 0xFF data without end instead of confirming
  IacFloodAfterConfirm,   // a good set-up, then escaped 0xFF data without end
  DataFloodBeforeConfirm,
  OpenSubnegotiation,  // IAC SB COM-PORT and megabytes with no IAC SE
  OptionRequestFlood,  // option requests without end, never reading a byte
  NotificationFlood,   // a good set-up, then line and modem state notifications at full speed
  DripEvery500ms,      // one byte every 500 ms instead of confirming
  ConfirmAfter1900ms,
  PurgeNeverAnswered,
  WrongSpeed,  // each of the four settings confirmed with another value
  WrongDataSize,
  WrongParity,
  WrongStopSize,
  HangUpAfterSetUp,  // a good set-up, then the connection closed
};

// Every mode but Fair, for the soak's random choice.
constexpr Mode kMisbehaving[] = {
    Mode::IacFloodBeforeConfirm, Mode::IacFloodAfterConfirm, Mode::DataFloodBeforeConfirm, Mode::OpenSubnegotiation,
    Mode::OptionRequestFlood,    Mode::NotificationFlood,    Mode::DripEvery500ms,         Mode::ConfirmAfter1900ms,
    Mode::PurgeNeverAnswered,    Mode::WrongSpeed,           Mode::WrongDataSize,          Mode::WrongParity,
    Mode::WrongStopSize,         Mode::HangUpAfterSetUp,
};

inline const char* modeName(Mode m) {
  switch (m) {
    case Mode::Fair: return "fair";
    case Mode::IacFloodBeforeConfirm: return "iac-flood-before-confirm";
    case Mode::IacFloodAfterConfirm: return "iac-flood-after-confirm";
    case Mode::DataFloodBeforeConfirm: return "data-flood-before-confirm";
    case Mode::OpenSubnegotiation: return "open-subnegotiation";
    case Mode::OptionRequestFlood: return "option-request-flood";
    case Mode::NotificationFlood: return "notification-flood";
    case Mode::DripEvery500ms: return "drip-500ms";
    case Mode::ConfirmAfter1900ms: return "confirm-after-1900ms";
    case Mode::PurgeNeverAnswered: return "purge-never-answered";
    case Mode::WrongSpeed: return "wrong-speed";
    case Mode::WrongDataSize: return "wrong-data-size";
    case Mode::WrongParity: return "wrong-parity";
    case Mode::WrongStopSize: return "wrong-stop-size";
    case Mode::HangUpAfterSetUp: return "hang-up-after-set-up";
  }
  return "?";
}

constexpr int kServeBoundMs = 6000;
constexpr size_t kSentBound = size_t{256} << 20;

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241, COM_PORT = 44;

class Server {
 public:
  // relayPath (empty: none) is the device a fair server's data goes to and comes from.
  explicit Server(Mode mode, std::string relayPath = {}) : mode_(mode), relayPath_(std::move(relayPath)) {
    if (mode == Mode::OptionRequestFlood) {
      // A small window: the client's answers back up at once (inherited by the accepted socket).
      int small = 4096;
      setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string url() const { return listener_.url("rfc2217"); }
  // The mode of the connections accepted from now on.
  void setMode(Mode mode) { mode_ = mode; }
  // Ends the connection being served, if there is one; returns once it is closed.
  void hangUp() {
    const int current = connections_;
    if (!serving_) return;
    hangUp_ = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (serving_ && connections_ == current && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int connections() const { return connections_; }
  // Bytes sent to the clients so far.
  size_t sent() const { return sent_; }

 private:
  // What the client sent, split into data and SB COM-PORT commands.
  struct ClientStream {
    enum class State : uint8_t { Data, Iac, Verb, Sub, SubIac } state = State::Data;
    std::vector<uint8_t> sub;
    std::vector<std::vector<uint8_t>> commands;  // each: command byte, value bytes
    std::vector<uint8_t> data;
    void feed(const uint8_t* b, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        uint8_t c = b[i];
        switch (state) {
          case State::Data:
            if (c == IAC)
              state = State::Iac;
            else
              data.push_back(c);
            break;
          case State::Iac:
            if (c == IAC)
              data.push_back(IAC), state = State::Data;
            else if (c == SB)
              sub.clear(), state = State::Sub;
            else if (c >= WILL && c <= DONT)
              state = State::Verb;
            else
              state = State::Data;
            break;
          case State::Verb: state = State::Data; break;
          case State::Sub:
            if (c == IAC)
              state = State::SubIac;
            else if (sub.size() < 64)
              sub.push_back(c);
            break;
          case State::SubIac:
            if (c == IAC) {
              sub.push_back(IAC);
              state = State::Sub;
            } else {
              if (sub.size() >= 2 && sub[0] == COM_PORT) commands.emplace_back(sub.begin() + 1, sub.end());
              state = State::Data;
            }
            break;
        }
      }
    }
  };

  bool expired() const { return stop_ || hangUp_ || std::chrono::steady_clock::now() > until_ || sent_ >= kSentBound; }

  // Sends all of b unless the connection ends or the mode's bound is reached.
  bool put(int fd, const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size()) {
      if (expired()) return false;
      ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        at += static_cast<size_t>(n);
        sent_ += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 20);
        continue;
      }
      return false;
    }
    return true;
  }

  // Reads what the client has sent within ms; false once it closed.
  bool take(int fd, ClientStream& s, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    uint8_t buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n > 0) s.feed(buf, static_cast<size_t>(n));
    return true;
  }

  // The reply to a command (command + 100, the value), with the wrong modes' changes.
  std::vector<uint8_t> reply(const std::vector<uint8_t>& command, Mode mode) const {
    std::vector<uint8_t> value(command.begin() + 1, command.end());
    const uint8_t code = command[0];
    auto wrong = [&](Mode m, uint8_t c) { return mode == m && code == c && !value.empty(); };
    if (wrong(Mode::WrongSpeed, 1)) value.back() ^= 0x01;
    if (wrong(Mode::WrongDataSize, 2)) value[0] = 7;
    if (wrong(Mode::WrongParity, 3)) value[0] = value[0] == 1 ? 3 : 1;
    if (wrong(Mode::WrongStopSize, 4)) value[0] = value[0] == 1 ? 2 : 1;
    std::vector<uint8_t> out = {IAC, SB, COM_PORT, static_cast<uint8_t>(code + 100)};
    for (uint8_t v : value) {
      out.push_back(v);
      if (v == IAC) out.push_back(IAC);
    }
    out.insert(out.end(), {IAC, SE});
    return out;
  }

  static std::vector<uint8_t> repeated(std::initializer_list<uint8_t> unit, size_t size) {
    std::vector<uint8_t> out;
    while (out.size() < size) out.insert(out.end(), unit);
    return out;
  }

  void run() {
    while (!stop_) {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      hangUp_ = false;
      serving_ = true;
      ++connections_;
      until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServeBoundMs);
      sent_ = 0;
      serve(fd, mode_);
      ::close(fd);
      if (relayFd_ >= 0) ::close(relayFd_);
      relayFd_ = -1;
      serving_ = false;
    }
  }

  // Floods fd with copies of chunk until the bound, the client reading or not. Past
  // the bytes bound the connection stays open, silent, until the time bound: how fast
  // the client takes a flood does not change how the flood ends for it.
  void flood(int fd, const std::vector<uint8_t>& chunk, bool readClient) {
    ClientStream ignored;
    while (put(fd, chunk))
      if (readClient && !take(fd, ignored, 0)) return;
    while (!stop_ && !hangUp_ && std::chrono::steady_clock::now() < until_)
      if (readClient && !take(fd, ignored, 20))
        return;
      else if (!readClient)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The client's SET-BAUDRATE, SET-PARITY and SET-STOPSIZE on the relay device.
  void apply(const std::vector<uint8_t>& c) {
    if (relayFd_ < 0) return;
    const size_t n = c.size();
    if (n == 5 && c[0] == 1) line_.baud = c[1] << 24 | c[2] << 16 | c[3] << 8 | c[4];
    if (n == 2 && c[0] == 3)
      line_.parity = c[1] == 1 ? platform::Parity::None : c[1] == 2 ? platform::Parity::Odd : platform::Parity::Even;
    if (n == 2 && c[0] == 4) line_.stopBits = c[1] == 2 ? 2 : 1;
    termios t{};
    if (tcgetattr(relayFd_, &t) == 0 && platform::makeRawLine(t, line_)) tcsetattr(relayFd_, TCSANOW, &t);
  }

  void serve(int fd, Mode mode) {
    const auto accepted = std::chrono::steady_clock::now();
    if (!relayPath_.empty()) {
      relayFd_ = ::open(relayPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (relayFd_ < 0) return;  // no device: the connection ends, as ser2net's would
      line_ = {};
      apply({0});
    }
    if (!put(fd, {IAC, DO, COM_PORT})) return;
    switch (mode) {
      case Mode::IacFloodBeforeConfirm: return flood(fd, repeated({IAC, IAC}, 16384), true);
      case Mode::DataFloodBeforeConfirm: return flood(fd, repeated({0x55}, 16384), true);
      case Mode::OpenSubnegotiation:
        if (!put(fd, {IAC, SB, COM_PORT, 107})) return;
        return flood(fd, repeated({0x41}, 16384), true);
      case Mode::OptionRequestFlood: return flood(fd, repeated({IAC, DO, 99, IAC, WILL, 98}, 16384), false);
      case Mode::DripEvery500ms:
        for (ClientStream ignored; !expired();) {
          if (!put(fd, {0x00})) return;
          const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
          while (std::chrono::steady_clock::now() < next)
            if (expired() || !take(fd, ignored, 20)) return;
        }
        return;
      default: break;
    }
    // The set-up as a good server does it, with the changes of the mode.
    ClientStream s;
    size_t answered = 0;
    bool purged = false;
    while (!purged && !expired()) {
      if (!take(fd, s, 20)) return;
      if (mode == Mode::ConfirmAfter1900ms &&
          std::chrono::steady_clock::now() - accepted < std::chrono::milliseconds(1900))
        continue;
      for (; answered < s.commands.size(); ++answered) {
        const std::vector<uint8_t>& c = s.commands[answered];
        if (c[0] == 12) {
          purged = true;
          if (mode == Mode::PurgeNeverAnswered) continue;
        }
        apply(c);
        if (!put(fd, reply(c, mode))) return;
      }
    }
    s.data.clear();
    switch (mode) {
      case Mode::IacFloodAfterConfirm: return flood(fd, repeated({IAC, IAC}, 16384), true);
      case Mode::NotificationFlood:
        return flood(
            fd,
            repeated({IAC, SB, COM_PORT, 106, 0x60, IAC, SE, IAC, SB, COM_PORT, 107, 0x30, IAC, SE, IAC, NOP}, 16384),
            true);
      case Mode::HangUpAfterSetUp: return;
      default: break;
    }
    relay(fd, s);
  }

  // Data both ways between the client and the relay device; commands answered.
  void relay(int fd, ClientStream& s) {
    size_t answered = s.commands.size();
    while (!stop_ && !hangUp_) {
      pollfd p[2] = {{fd, POLLIN, 0}, {relayFd_, POLLIN, 0}};
      if (poll(p, 2, 20) < 0) return;
      if (p[0].revents) {
        uint8_t buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        if (n > 0) s.feed(buf, static_cast<size_t>(n));
        if (relayFd_ >= 0 && !s.data.empty() && write(relayFd_, s.data.data(), s.data.size()) < 0 && errno != EAGAIN)
          return;
        s.data.clear();
        for (; answered < s.commands.size(); ++answered) {
          apply(s.commands[answered]);
          std::vector<uint8_t> r = reply(s.commands[answered], Mode::Fair);
          if (::send(fd, r.data(), r.size(), MSG_NOSIGNAL) < 0) return;
        }
        s.commands.clear();
        answered = 0;
      }
      if (relayFd_ >= 0 && p[1].revents) {
        uint8_t buf[4096];
        ssize_t n = read(relayFd_, buf, sizeof buf);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return;  // the device went away (a hang-up): so does the connection
        std::vector<uint8_t> out;
        for (ssize_t i = 0; i < n; ++i) {
          out.push_back(buf[i]);
          if (buf[i] == IAC) out.push_back(IAC);
        }
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  LoopbackListener listener_;
  std::atomic<Mode> mode_;
  std::string relayPath_;
  int relayFd_ = -1;
  platform::LineSettings line_;
  std::atomic<bool> stop_{false}, hangUp_{false}, serving_{false};
  std::atomic<int> connections_{0};
  std::atomic<size_t> sent_{0};
  std::chrono::steady_clock::time_point until_;
  std::thread thread_;
};

}  // namespace hostile

namespace hostile {

// How much the process's resident memory grew at its peak since reset (Linux's peak
// resident size, reset through clear_refs).
class PeakMemory {
 public:
  PeakMemory() { reset(); }
  void reset() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    base_ = field("VmRSS:");
  }
  long growthKb() const { return field("VmHWM:") - base_; }
  // Under AddressSanitizer freed memory is held back, so the figure says nothing there.
  static constexpr bool meaningful() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
  }

 private:
  static long field(const char* name) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    const size_t len = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, name, len) == 0) kb = std::atol(line + len);
    std::fclose(f);
    return kb;
  }
  long base_ = 0;
};

}  // namespace hostile
