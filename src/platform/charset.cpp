/*
 * Translates file names between UTF-8 and one 8-bit set kept for the whole process. Until a set is
 * chosen, or when the name given yields none, names pass through unchanged. The set has no lock,
 * so it must be chosen before other threads convert names.
 */
#include "platform/charset.h"

#include "platform/codepage.h"

namespace platform {

int ByteCharset::byteFor(char32_t u) const {
  // 0 marks an empty place in the table, so searching for it would find a byte without a
  // character.
  if (u == 0) return -1;
  for (int b = 0; b < 256; ++b)
    if (chars_[static_cast<size_t>(b)] == u) return b;
  return -1;
}

namespace {

std::optional<ByteCharset>& fileNameSet() {
  static std::optional<ByteCharset> set;
  return set;
}

// The code points of a UTF-8 text; an invalid byte is taken as '?'.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length, 0 for a byte that cannot lead. For C3 A9 the
    // length is 2, and the bits 3 and 0x29 join to U+00E9.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t u = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      u = (u << 6) | (cc & 0x3F);
    }
    if (!ok) {
      f(U'?');
      // Only one byte is skipped, so the text after a broken sequence survives: E2 41 gives "?A".
      ++i;
    } else {
      f(u);
      i += len;
    }
  }
}

}  // namespace

void useFileNameCodeSet(std::string_view codeSet) { fileNameSet() = ByteCharset::forCodeSet(codeSet); }

std::string fileNameToUtf8(std::string_view name) {
  const auto& set = fileNameSet();
  if (!set) return std::string(name);
  std::string out;
  for (char c : name) {
    char32_t u = set->unicode(static_cast<unsigned char>(c));
    appendUtf8(out, u ? u : U'?');
  }
  return out;
}

std::string utf8ToFileName(std::string_view utf8) {
  const auto& set = fileNameSet();
  if (!set) return std::string(utf8);
  std::string out;
  forEachCodePoint(utf8, [&](char32_t u) {
    int b = set->byteFor(u);
    out.push_back(b >= 0 ? static_cast<char>(b) : '?');
  });
  return out;
}

}  // namespace platform
