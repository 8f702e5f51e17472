// A serial port on a serial device server, over TCP: Telnet Com Port Control (RFC 2217,
// the client sets the line) or raw TCP (the server's own line settings).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rfc2217.h"
#include "platform/serial_line.h"

namespace platform {

// rfc2217://HOST:PORT or socket://HOST:PORT; HOST a name, an IPv4 address or an IPv6
// address in brackets.
struct NetAddress {
  bool rfc2217 = true;
  std::string host;  // without the brackets
  std::string port;  // decimal, 1..65535
  std::string url;   // as written
};

// One of the two forms, nothing before or after; false otherwise.
bool parseNetUrl(std::string_view text, NetAddress& address);
// A comN entry file: exactly one such line (the line break after it optional).
bool readNetEntry(const std::string& path, NetAddress& address);

// The bound of connecting and, for RFC 2217, of agreeing on the option; and of the
// server's confirmation of the line settings.
constexpr int64_t kNetSetupBoundUs = 2'000'000;
// How long a purge of the server's buffers may take to be confirmed.
constexpr int64_t kPurgeBoundUs = 500'000;

class NetSerialLine final : public SerialLine {
 public:
  // Connects without blocking: at most boundUs, stopped by a key on keys (may be null).
  // names gives the port, the entry and the URL the faults name.
  static std::unique_ptr<NetSerialLine> connect(const NetAddress& address, const SerialFault& names,
                                                KeyProbe* keys, SerialFault& fault,
                                                int64_t boundUs = kNetSetupBoundUs);
  ~NetSerialLine() override;

  // RFC 2217: sends the settings with DTR on, RTS off, no flow control, and waits for the
  // server to confirm speed, data bits, parity and stop bits. Raw TCP: the server's own.
  bool configure(const LineSettings& settings) override;
  IoResult writeByte(uint8_t byte) override;
  IoResult readByte(uint8_t& byte) override;
  WaitResult waitReadable(int64_t timeoutUs, int alsoFd) override;
  WaitResult waitWritable(int64_t timeoutUs) override;
  // Drops what has come in; asks an RFC 2217 server to purge its own receive buffer too.
  void flushInput() override;
  void pause(int64_t timeoutUs) override;
  const SerialFault& fault() const override { return fault_; }

 private:
  enum class Wake : uint8_t { Socket, Other, Key, Timeout };
  NetSerialLine(int fd, bool rfc2217, KeyProbe* keys, SerialFault names);
  // Reads what the socket has and runs it through the codec; false once it is closed.
  bool pump();
  // Sends what is queued as far as the socket takes it; false once it is closed.
  bool flushOutput();
  void send(const std::vector<uint8_t>& bytes);
  // Waits for the socket (events), alsoFd, or (watchKeys) a key on keys_, until deadlineUs.
  Wake wait(short events, int64_t deadlineUs, int alsoFd, bool watchKeys);
  // Drops what has come in, with PURGE-DATA on the server where it answers that.
  void purge(uint8_t what);
  // Negotiates until the server agrees to COM-PORT-OPTION.
  bool negotiate(int64_t deadlineUs);
  IoResult dropped();
  bool fail(SerialError e, int err = 0);

  int fd_;
  bool rfc2217_;
  KeyProbe* keys_;
  SerialFault fault_;
  rfc2217::Codec codec_;
  std::deque<uint8_t> in_;
  std::vector<uint8_t> out_;
  std::optional<uint32_t> replies_[rfc2217::PurgeData + 1];
  bool closed_ = false;
  bool comPortRefused_ = false;
  bool purgeAnswered_ = true;  // until a purge went unanswered
};

}  // namespace platform
