// 8-bit character sets through Windows' code pages.
#include <windows.h>

#include <cctype>
#include <string>

#include "platform/charset.h"
#include "platform/output_writer.h"

namespace platform {
namespace {

// Windows' number of the code page a set's name means ("CP1250", "ISO-8859-2"); 0: none.
UINT codePageFor(std::string_view name) {
  std::string n;
  // Upper case lets "cp1250" match as well.
  for (char c : name) n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  auto number = [](std::string_view digits) -> UINT {
    UINT v = 0;
    // Five digits at most keep the sum far from overflow; 0 stands for no number.
    if (digits.empty() || digits.size() > 5) return 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + static_cast<UINT>(c - '0');
    }
    return v;
  };
  if (n.rfind("ISO-8859-", 0) == 0) {
    const UINT part = number(std::string_view(n).substr(9));
    // The ISO pages are numbered in a row: part 2 gives 28592.
    return part >= 1 && part <= 16 ? 28590 + part : 0;
  }
  if (n.rfind("CP", 0) == 0) return number(std::string_view(n).substr(2));
  if (n.rfind("WINDOWS-", 0) == 0) return number(std::string_view(n).substr(8));
  return 0;
}

}  // namespace

std::optional<ByteCharset> ByteCharset::forCodeSet(std::string_view codeSet) {
  if (codeSet.empty() || nameSaysUtf8(codeSet)) return std::nullopt;
  const UINT page = codePageFor(codeSet);
  if (page == 0 || !IsValidCodePage(page)) return std::nullopt;
  ByteCharset set;
  bool high = false;
  // Byte 0 is left out, since its place already holds 0.
  for (int b = 1; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out[2] = {};
    // The flag makes bytes without a character fail instead of being replaced. A lead byte of a
    // multi-byte page fails alone too and stays 0.
    if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &in, 1, out, 2) != 1) continue;
    set.chars_[static_cast<size_t>(b)] = out[0];
    if (b >= 0x80 && out[0] >= 0xA0) high = true;
  }
  // Pages whose high bytes mean nothing alone end here, such as UTF-8 asked for as "CP65001".
  if (!high) return std::nullopt;
  return set;
}

}  // namespace platform
