// 8-bit character sets through iconv.
#include <iconv.h>

#include "platform/charset.h"
#include "platform/output_writer.h"

namespace platform {

// Builds the table by converting each byte alone; places that fail to convert stay 0.
std::optional<ByteCharset> ByteCharset::forCodeSet(std::string_view codeSet) {
  if (codeSet.empty() || nameSaysUtf8(codeSet)) return std::nullopt;
  // Naming the byte order keeps a byte order mark out of the output and fixes how the four bytes
  // are joined below.
  iconv_t cd = iconv_open("UTF-32LE", std::string(codeSet).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  ByteCharset set;
  bool high = false;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8];
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    // Clears any state the previous byte left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly four bytes are one character. In ISO-8859-2, B1 gives 05 01 00 00, which is U+0105.
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || sizeof out - outLeft != 4) continue;
    char32_t u = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                 static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
    set.chars_[static_cast<size_t>(b)] = u;
    // 0x80 to 0x9F are control characters and do not count as a high character.
    if (b >= 0x80 && u >= 0xA0) high = true;
  }
  iconv_close(cd);
  if (!high) return std::nullopt;
  return set;
}

}  // namespace platform
