/*
 * Speaks the client side of Telnet and its COM-PORT-OPTION on byte buffers alone; the caller moves
 * the bytes. start() makes the opening offers, and receive() sorts the server's stream into serial
 * data, events and negotiation answers. Its mode, current verb and partial subnegotiation live in
 * the codec between calls, so a sequence may be split at any byte. The free functions build
 * outgoing commands and share no state with the codec.
 */
#include "platform/rfc2217.h"

namespace platform::rfc2217 {
namespace {

using namespace telnet;

// A subnegotiation longer than any COM-PORT reply is not ours: it is skipped, not kept.
constexpr size_t kLongestSub = 16;

bool weDo(uint8_t option) { return option == BINARY || option == SGA || option == COM_PORT; }
// COM_PORT is left out: only our side offers it, so a server's WILL for it is answered with DONT.
bool heMayDo(uint8_t option) { return option == BINARY || option == SGA; }

void put(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
  for (uint8_t b : {IAC, verb, option}) out.push_back(b);
}

}  // namespace

std::vector<uint8_t> Codec::start() {
  std::vector<uint8_t> out;
  for (uint8_t option : {COM_PORT, BINARY, SGA}) {
    put(out, WILL, option);
    // Asked lets verb() take the server's DO as the answer to this offer, without sending a second
    // WILL.
    us_[option] = State::Asked;
  }
  for (uint8_t option : {BINARY, SGA}) {
    put(out, DO, option);
    him_[option] = State::Asked;
  }
  return out;
}

void Codec::receive(const uint8_t* bytes, size_t size, Received& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    switch (mode_) {
      case Mode::Data:
        if (b == IAC)
          mode_ = Mode::Iac;
        else
          out.data.push_back(b);
        break;
      case Mode::Iac:
        if (b == IAC) {
          out.data.push_back(IAC);
          mode_ = Mode::Data;
        } else if (b == WILL || b == WONT || b == DO || b == DONT) {
          verb_ = b;
          mode_ = Mode::Verb;
        } else if (b == SB) {
          sub_.clear();
          subTooLong_ = false;
          mode_ = Mode::Sub;
        } else {
          mode_ = Mode::Data;  // NOP, GA, data mark and the like carry nothing for us
        }
        break;
      case Mode::Verb:
        verb(verb_, b, out);
        mode_ = Mode::Data;
        break;
      case Mode::Sub:
        if (b == IAC) {
          mode_ = Mode::SubIac;
        } else if (sub_.size() < kLongestSub) {
          sub_.push_back(b);
        } else {
          // Marks the whole subnegotiation for dropping at its end; otherwise its first 16 bytes
          // would be parsed as if complete.
          subTooLong_ = true;
        }
        break;
      case Mode::SubIac:
        if (b == IAC) {
          if (sub_.size() < kLongestSub)
            sub_.push_back(IAC);
          else
            subTooLong_ = true;
          mode_ = Mode::Sub;
        } else {
          // IAC SE ends it; any other command inside a subnegotiation ends it as well.
          if (!subTooLong_) subnegotiation(out);
          mode_ = Mode::Data;
        }
        break;
    }
  }
}

// Options are agreed as RFC 1143 has it, without the queue: an answer goes out only when
// the state changes, so two sides cannot loop, and a refusal is never answered.
void Codec::verb(uint8_t verb, uint8_t option, Received& out) {
  const bool comPort = option == COM_PORT;
  switch (verb) {
    case DO:
      if (us_[option] == State::Yes) return;
      if (us_[option] == State::Asked || weDo(option)) {
        if (us_[option] == State::No) put(out.answer, WILL, option);
        us_[option] = State::Yes;
        if (comPort) out.events.push_back({Event::ComPortAccepted});
      } else {
        put(out.answer, WONT, option);
      }
      return;
    case DONT:
      if (us_[option] == State::Yes) put(out.answer, WONT, option);
      // Reported both when our offer is turned down and when an earlier agreement is withdrawn. A
      // DONT in state No raises no event, so a repeated refusal is reported once.
      if (us_[option] != State::No && comPort) out.events.push_back({Event::ComPortRefused});
      us_[option] = State::No;
      return;
    case WILL:
      if (him_[option] == State::Yes) return;
      if (him_[option] == State::Asked || heMayDo(option)) {
        if (him_[option] == State::No) put(out.answer, DO, option);
        him_[option] = State::Yes;
      } else {
        put(out.answer, DONT, option);
      }
      return;
    case WONT:
      if (him_[option] == State::Yes) put(out.answer, DONT, option);
      him_[option] = State::No;
      return;
  }
}

void Codec::subnegotiation(Received& out) {
  // A reply needs the option, a code above 100 and at least one value byte. Code 101, for
  // instance, becomes command 1, SetBaudrate.
  if (sub_.size() < 3 || sub_[0] != COM_PORT || sub_[1] <= kReplyOffset) return;
  const uint8_t command = static_cast<uint8_t>(sub_[1] - kReplyOffset);
  uint32_t value = 0;
  if (command == SetBaudrate) {
    if (sub_.size() != 6) return;
    // The most significant byte comes first: 0, 0, 37, 128 gives 37 * 256 + 128 = 9600.
    for (size_t i = 2; i < 6; ++i) value = value << 8 | sub_[i];
  } else {
    value = sub_[2];
  }
  // The current length of out.data is the reply's place in the stream, which separates data
  // received before it from data after it.
  out.events.push_back({Event::Reply, command, value, out.data.size()});
}

void escape(uint8_t byte, std::vector<uint8_t>& out) {
  out.push_back(byte);
  if (byte == IAC) out.push_back(IAC);
}

namespace {
std::vector<uint8_t> subnegotiation(uint8_t command, const uint8_t* value, size_t size) {
  std::vector<uint8_t> out = {IAC, SB, COM_PORT, command};
  // Only the value is escaped. The framing IACs must stay single, while a value byte of 255 goes
  // out twice so that it is not read as the start of a Telnet command.
  for (size_t i = 0; i < size; ++i) escape(value[i], out);
  out.insert(out.end(), {IAC, SE});
  return out;
}
}  // namespace

std::vector<uint8_t> command(uint8_t command, uint8_t value) { return subnegotiation(command, &value, 1); }

std::vector<uint8_t> setBaudrate(uint32_t baud) {
  // Shifts fix the byte order whatever the host's own: 115200 is sent as 0, 1, 194, 0.
  const uint8_t value[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                            static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  return subnegotiation(SetBaudrate, value, 4);
}

}  // namespace platform::rfc2217
