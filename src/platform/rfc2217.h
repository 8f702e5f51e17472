// Telnet Com Port Control (RFC 2217) as bytes: what the client sends and how it reads
// the server's stream. No sockets here; the network serial line feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::rfc2217 {

namespace telnet {
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0, SGA = 3, COM_PORT = 44;
}  // namespace telnet

// Client-to-server commands; the server answers each with the same code + 100.
enum Command : uint8_t {
  SetBaudrate = 1,
  SetDatasize = 2,
  SetParity = 3,
  SetStopsize = 4,
  SetControl = 5,
  NotifyLinestate = 6,
  NotifyModemstate = 7,
  PurgeData = 12,
};
constexpr uint8_t kReplyOffset = 100;

// Values of SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA.
constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
constexpr uint8_t kStopOne = 1, kStopTwo = 2;
constexpr uint8_t kNoFlowControl = 1, kDtrOn = 8, kRtsOff = 12;
constexpr uint8_t kPurgeReceived = 1, kPurgeBoth = 3;

struct Event {
  enum Kind : uint8_t {
    ComPortAccepted,  // the server agreed to COM-PORT-OPTION
    ComPortRefused,   // it will not do it
    Reply,            // a server reply: command (without the +100) and its value
  };
  Kind kind;
  uint8_t command = 0;
  uint32_t value = 0;
  size_t at = 0;  // how many data bytes of the same receive came before it
  bool operator==(const Event& o) const { return kind == o.kind && command == o.command && value == o.value; }
};

// What one call to receive produced.
struct Received {
  std::vector<uint8_t> data;  // serial data bytes, unescaped
  std::vector<Event> events;
  std::vector<uint8_t> answer;  // negotiation answers to send back to the server
};

class Codec {
 public:
  // The client's opening: COM-PORT-OPTION, BINARY both ways, SUPPRESS-GO-AHEAD both ways.
  std::vector<uint8_t> start();
  // Reads bytes from the server, split anywhere; appends to out.
  void receive(const uint8_t* bytes, size_t size, Received& out);
  bool comPortActive() const { return us_[telnet::COM_PORT] == State::Yes; }

 private:
  enum class State : uint8_t { No, Asked, Yes };
  enum class Mode : uint8_t { Data, Iac, Verb, Sub, SubIac };
  void verb(uint8_t verb, uint8_t option, Received& out);
  void subnegotiation(Received& out);

  State us_[256] = {};   // options we do
  State him_[256] = {};  // options the server does
  Mode mode_ = Mode::Data;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sub_;
  bool subTooLong_ = false;
};

// One data byte for the wire: IAC is doubled.
void escape(uint8_t byte, std::vector<uint8_t>& out);
// IAC SB COM-PORT-OPTION command value IAC SE, with the value's IAC bytes doubled.
std::vector<uint8_t> command(uint8_t command, uint8_t value);
std::vector<uint8_t> setBaudrate(uint32_t baud);

}  // namespace platform::rfc2217
