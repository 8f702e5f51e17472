// The URLs of ports on a serial device server, and the comN files that hold one.
#include <cctype>
#include <fstream>
#include <string>

#include "platform/serial_net.h"

namespace platform {
namespace {

// Longer than any URL a person writes; a bigger file is not an entry.
constexpr size_t kLongestEntry = 512;

bool validHostName(std::string_view h) {
  // 253 characters is the longest a DNS name can be in text form.
  if (h.empty() || h.size() > 253) return false;
  for (char c : h)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

// Checks the characters only, not the address's grammar; the dot admits forms with an embedded
// IPv4 address such as ::ffff:10.0.0.1.
bool validIpv6(std::string_view h) {
  if (h.empty()) return false;
  for (char c : h)
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
  return true;
}

}  // namespace

NetUrlError checkNetUrl(std::string_view text, NetAddress& a) {
  // Built up in a local, so the caller's address stays untouched on every error return.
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
    return NetUrlError::Scheme;
  }
  size_t colon;
  // An IPv6 address contains colons itself, so brackets mark where it ends; the host is stored
  // without them.
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return NetUrlError::Host;
    out.host = std::string(rest.substr(1, close - 1));
    if (!validIpv6(out.host)) return NetUrlError::Host;
    // "[::1]" ends here as NoPort, while "[::1]x" is Trailing.
    if (close + 1 >= rest.size()) return NetUrlError::NoPort;
    if (rest[close + 1] != ':') return NetUrlError::Trailing;
    colon = close + 1;
  } else {
    colon = rest.find(':');
    // Without a colon, substr takes all the rest as host, so a bad host is reported before a
    // missing port.
    out.host = std::string(rest.substr(0, colon));
    if (!validHostName(out.host)) return NetUrlError::Host;
    if (colon == std::string_view::npos) return NetUrlError::NoPort;
  }
  std::string_view port = rest.substr(colon + 1);
  if (port.empty()) return NetUrlError::NoPort;
  size_t digits = 0;
  while (digits < port.size() && port[digits] >= '0' && port[digits] <= '9') ++digits;
  if (digits == 0) return NetUrlError::BadPort;
  if (digits < port.size()) return NetUrlError::Trailing;
  unsigned value = 0;
  for (char c : port) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the value small enough that a long run of digits cannot
    // overflow it.
    if (value > 65535) return NetUrlError::BadPort;
  }
  if (value < 1) return NetUrlError::BadPort;
  // Rewriting the number drops leading zeros: "0023" becomes "23", so both spellings yield the
  // same port text.
  out.port = std::to_string(value);
  a = std::move(out);
  return NetUrlError::None;
}

bool meantAsNetUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }

bool readNetEntry(const std::string& path, NetAddress& a) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  // The one extra byte reveals a file over the limit without reading it all.
  char buffer[kLongestEntry + 1];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<size_t>(in.gcount()));
  if (text.size() > kLongestEntry) return false;
  // Removes a single line ending, trying CR LF first so that no CR is left behind.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return parseNetUrl(text, a);
}

}  // namespace platform
