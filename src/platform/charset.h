// 8-bit character sets as the locale names them (ISO-8859-2, ...): which Unicode
// character each byte stands for. Terminals in such a locale send and show these bytes,
// and file names are spelt in them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ByteCharset {
 public:
  // The set iconv knows by that name; nothing for UTF-8, for a name iconv does not
  // know, and for a set without characters above 0x7F (the C locale's ASCII), where
  // bytes are best read as UTF-8.
  static std::optional<ByteCharset> forCodeSet(std::string_view codeSet);

  // The character of byte b, 0 where the set has none.
  char32_t unicode(unsigned char b) const { return chars_[b]; }
  // The byte that stands for u, -1 where the set has none.
  int byteFor(char32_t u) const;

 private:
  std::array<char32_t, 256> chars_{};
};

// File names are spelt in the locale's character set: UTF-8 unless the program names an
// 8-bit one at start-up (the set stays for the whole run).
void useFileNameCodeSet(std::string_view codeSet);
// A name in file-system bytes as UTF-8, and back ('?' for what the set lacks).
std::string fileNameToUtf8(std::string_view name);
std::string utf8ToFileName(std::string_view utf8);

}  // namespace platform
