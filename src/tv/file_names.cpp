#include "tv/file_names.h"

#include <algorithm>

#include "platform/charset.h"
#include "platform/codepage.h"

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Greedy match with one point to come back to after the latest '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // A '*' of the pattern is a wildcard even where the name has a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || foldAsciiCase(pattern[p]) == foldAsciiCase(name[n]))) {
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
  std::string shown = platform::toCp(platform::fileNameToUtf8(fsName));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

std::string fileSystemName(std::string_view typed) { return platform::utf8ToFileName(platform::cpToUtf8(typed)); }

std::string nameTypedBack(std::string_view typed, const std::vector<std::string>& names) {
  std::string spelt = fileSystemName(typed);
  if (std::find(names.begin(), names.end(), spelt) != names.end()) return spelt;
  const std::string* found = nullptr;
  for (const std::string& name : names)
    if ((!found || name < *found) && shownFileName(name) == typed) found = &name;
  return found ? *found : std::string();
}

std::string normalPath(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  bool endsAsDirectory = false;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = std::min(path.find('/', start), path.size());
    std::string_view part = path.substr(start, slash - start);
    endsAsDirectory = part.empty() || part == "." || part == "..";
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  if (endsAsDirectory && !parts.empty()) out += '/';
  return out.empty() ? "." : out;
}

std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}
