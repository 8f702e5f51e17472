#include "tv/file_names.h"

#include <algorithm>

#include "platform/codepage.h"

namespace {

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Greedy match with one point to come back to after the latest '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // A '*' of the pattern is a wildcard even where the name has a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string shownFileName(std::string_view fsName) {
  // After the conversion: a control character can also come out of UTF-8 that spells
  // it in more bytes than needed, or as the glyph's own character (U+263A is 0x01).
  std::string shown = platform::toCp(fsName);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

std::string nameTypedBack(std::string_view typed, const std::vector<std::string>& names) {
  const std::string spelt = platform::cpToUtf8(typed);
  if (std::find(names.begin(), names.end(), spelt) != names.end()) return spelt;
  const std::string* found = nullptr;
  for (const std::string& name : names)
    if ((!found || name < *found) && shownFileName(name) == typed) found = &name;
  return found ? *found : std::string();
}
