#include "platform/terminal_type.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Indexes of cursor_address (cup) among terminfo's string capabilities and of
// max_colors (colors) among its numbers.
constexpr int kCursorAddress = 10;
constexpr int kMaxColors = 13;

int16_t le16(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

int32_t le32(const std::string& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(le16(b, at))) |
                              static_cast<uint32_t>(static_cast<uint16_t>(le16(b, at + 2))) << 16);
}

// What the program needs of a terminfo entry.
struct Entry {
  bool cursorAddress = false;
  int colors = 0;  // 0: none given
};

// A compiled terminfo entry (term(5): the legacy and the 32-bit number format); nullopt
// when the bytes are no entry.
std::optional<Entry> parseEntry(const std::string& entry) {
  if (entry.size() < 12) return std::nullopt;
  int magic = le16(entry, 0);
  size_t numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
  int names = le16(entry, 2), bools = le16(entry, 4), numbers = le16(entry, 6), strings = le16(entry, 8);
  if (numberSize == 0 || names < 0 || bools < 0 || numbers < 0 || strings < 0) return std::nullopt;
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
  at += at % 2;  // numbers start on an even byte
  Entry e;
  if (numbers > kMaxColors) {
    size_t slot = at + kMaxColors * numberSize;
    if (slot + numberSize > entry.size()) return std::nullopt;
    int colors = numberSize == 2 ? le16(entry, slot) : le32(entry, slot);
    e.colors = colors > 0 ? colors : 0;  // -1 absent, -2 cancelled
  }
  at += static_cast<size_t>(numbers) * numberSize;
  if (strings > kCursorAddress) {
    size_t slot = at + 2 * kCursorAddress;
    if (slot + 2 > entry.size()) return std::nullopt;
    e.cursorAddress = le16(entry, slot) >= 0;  // -1 absent, -2 cancelled
  }
  return e;
}

std::optional<std::string> readEntry(const std::string& dir, const std::string& name) {
  if (dir.empty()) return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
    std::ifstream in(dir + "/" + sub + "/" + name, std::ios::binary);
    if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return std::nullopt;
}

// The directories terminfo looks in, in its order.
std::vector<std::string> searchPath() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
    std::string all(list);
    size_t start = 0;
    for (size_t colon; (colon = all.find(':', start)) != std::string::npos; start = colon + 1)
      dirs.push_back(all.substr(start, colon - start));
    dirs.push_back(all.substr(start));
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.emplace_back(d);
  return dirs;
}

// The first readable entry of that name in the database.
std::optional<Entry> findEntry(const std::string& name) {
  // The name becomes part of a path: nothing that could leave the database.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return std::nullopt;
  for (const std::string& dir : searchPath())
    if (auto bytes = readEntry(dir, name))
      if (auto e = parseEntry(*bytes)) return e;
  return std::nullopt;
}

}  // namespace

TerminalType classifyTerminal(const char* term) {
  if (!term || !*term) return TerminalType::Unnamed;
  std::string name(term);
  if (name == "dumb") return TerminalType::NoCursorAddressing;
  std::optional<Entry> e = findEntry(name);
  return !e || e->cursorAddress ? TerminalType::Usable : TerminalType::NoCursorAddressing;
}

int terminalColors(const char* term) {
  if (!term || !*term || std::string_view(term) == "dumb") return 0;
  std::optional<Entry> e = findEntry(term);
  return e ? e->colors : 8;
}

int environmentColors() {
  if (const char* no = std::getenv("NO_COLOR"); no && *no) return 2;
  return terminalColors(std::getenv("TERM"));
}

}  // namespace platform
