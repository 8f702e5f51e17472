// A serial port on a serial device server, over TCP: Telnet Com Port Control (RFC 2217,
// the client sets the line) or raw TCP (the server's own line settings).
//
// The server is another party: whatever it sends, the line keeps its memory and its
// waits bounded. Data before the line is set up is stale and dropped; answers that the
// server does not read pile up only to a small cap, past which the connection ends;
// every wait looks at the clock after each batch it reads, at the keyboard and at the
// caller's descriptor whatever the socket shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rfc2217.h"
#include "platform/serial_line.h"
#include "platform/serial_net_socket.h"

namespace platform {

// rfc2217://HOST:PORT or socket://HOST:PORT; HOST a name, an IPv4 address or an IPv6
// address in brackets.
struct NetAddress {
  bool rfc2217 = true;
  std::string host;  // without the brackets
  std::string port;  // decimal, 1..65535
  std::string url;   // as written
};

// Why a text is not such a URL.
enum class NetUrlError : uint8_t {
  None,
  Scheme,    // not "rfc2217://" or "socket://" in small letters
  Host,      // empty, or a character no host name or address has (a space)
  NoPort,    // no ":PORT" after the host
  BadPort,   // not a number 1..65535
  Trailing,  // anything after the port
};

// One of the two forms, nothing before or after.
NetUrlError checkNetUrl(std::string_view text, NetAddress& address);
inline bool parseNetUrl(std::string_view text, NetAddress& address) {
  return checkNetUrl(text, address) == NetUrlError::None;
}
// Whether a port name is meant as such a URL (it has "://"): a name that is, but does not
// parse, is a mistake to report, not a path to try.
bool meantAsNetUrl(std::string_view text);
// A comN entry file: exactly one such line (the line break after it optional).
bool readNetEntry(const std::string& path, NetAddress& address);

// The bound of the whole set-up: name look-up, connecting, and for RFC 2217 agreeing on
// the option, the server's confirmation of the line settings and the purge.
constexpr int64_t kNetSetupBoundUs = 2'000'000;
// How long a purge of the server's buffers may take to be confirmed.
constexpr int64_t kPurgeBoundUs = 500'000;
// Answers to the server waiting to be sent; more is a server that asks and never reads.
constexpr size_t kSendQueueCap = 4096;
// Telnet commands one wait for a data byte takes in before it returns to its caller.
constexpr size_t kCommandBytesPerWait = 64 * 1024;

class NetSerialLine final : public SerialLine {
 public:
  // The line to address; nothing happens on the network until setUp (or the first use),
  // so that opening a port never keeps the program waiting. fault gives the port and the
  // entry the faults name, and gets the URL as the target; keys (may be null) stops the
  // set-up.
  static std::unique_ptr<NetSerialLine> open(const NetAddress& address, SerialFault& fault, KeyProbe* keys,
                                             int64_t setUpBoundUs = kNetSetupBoundUs);
  ~NetSerialLine() override;

  // Connects; for RFC 2217 agrees on the option, sends the settings configured so far
  // (DTR on, RTS off, no flow control), waits for the server to confirm speed, data bits,
  // parity and stop bits, and purges. All within the set-up bound; a key stops it. Once.
  bool setUp() override;
  // Before the set-up: kept for it. After: sent and confirmed within the set-up bound.
  // Raw TCP: the server's own settings.
  bool configure(const LineSettings& settings) override;
  IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override;
  IoResult read(uint8_t* bytes, size_t n, size_t& moved) override;
  WaitResult waitReadable(int64_t timeoutUs, int alsoFd) override;
  WaitResult waitWritable(int64_t timeoutUs) override;
  // Drops what has come in; asks an RFC 2217 server to purge its own receive buffer too.
  void flushInput() override;
  void pause(int64_t timeoutUs) override;
  // What arrives meanwhile waits in the socket.
  WaitResult gather(int64_t timeoutUs, int alsoFd) override;
  const SerialFault& fault() const override { return fault_; }

 private:
  // Bytes taken from the front by moving an offset: no erase from the front.
  class ByteQueue {
   public:
    bool empty() const { return head_ == bytes_.size(); }
    size_t size() const { return bytes_.size() - head_; }
    const uint8_t* data() const { return bytes_.data() + head_; }
    void append(const uint8_t* begin, const uint8_t* end);
    void consume(size_t n);
    void clear();

   private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
  };
  enum class Wake : uint8_t { Socket, Other, Key, Timeout };
  enum class Stage : uint8_t { Pending, Ready, Failed };
  struct Pumped {
    size_t taken = 0;  // bytes read from the socket
    size_t data = 0;   // data bytes among them
  };

  NetSerialLine(const NetAddress& address, SerialFault names, KeyProbe* keys, int64_t setUpBoundUs);
  bool connectSocket(int64_t deadlineUs);
  // Negotiates until the server agrees to COM-PORT-OPTION.
  bool negotiate(int64_t deadlineUs);
  // Sends the settings and waits for the server to confirm all four.
  bool confirm(const LineSettings& settings, int64_t deadlineUs);
  // Drops what has come in, with PURGE-DATA on the server where it answers that; false
  // when a key stopped the wait (watchKeys).
  bool purge(uint8_t what, int64_t deadlineUs, bool watchKeys);
  // Reads one batch from the socket and runs it through the codec.
  Pumped pump();
  // Sends what is queued as far as the socket takes it; false once it is closed.
  bool flushOutput();
  // Queues bytes for the server; past the cap the connection ends.
  void send(const std::vector<uint8_t>& bytes);
  // Waits for the socket (readable, writable), alsoFd, or (watchKeys) a key on keys_,
  // until deadlineUs; alsoFd and the keys are looked at before the socket.
  Wake wait(bool readable, bool writable, int64_t deadlineUs, int alsoFd, bool watchKeys);
  IoResult dropped();
  bool fail(ErrorCode e, int err = 0);
  void close();

  NetAddress address_;
  KeyProbe* keys_;
  int64_t setUpBoundUs_;
  SerialFault fault_;
  net::Socket socket_;
  Stage stage_ = Stage::Pending;
  std::optional<LineSettings> settings_;
  rfc2217::Codec codec_;
  ByteQueue in_, out_;
  std::optional<uint32_t> replies_[rfc2217::PurgeData + 1];
  bool closed_ = false;
  bool stale_ = true;         // data that comes in now is older than the line's settings
  bool purgeWanted_ = false;  // a purge was asked for and is not answered yet
  bool comPortRefused_ = false;
  bool purgeAnswered_ = true;  // until a purge went unanswered
};

}  // namespace platform
