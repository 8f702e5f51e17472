// Shared helpers of the help tests: the fixture files and byte strings.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace helptest {

inline std::string fixturePath(const std::string& name) {
  return std::string(LUMVERA_SOURCE_DIR) + "/tests/help/fixtures/" + name;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> fixture(const std::string& name) { return readBytes(fixturePath(name)); }

// Readable UTF-8 to code-page bytes; '~' stands for 0xFF, the unbreakable blank.
inline std::string cp(const std::string& utf8) {
  std::string s = platform::toCp(utf8);
  for (char& c : s)
    if (c == '~') c = static_cast<char>(0xFF);
  return s;
}

}  // namespace helptest
