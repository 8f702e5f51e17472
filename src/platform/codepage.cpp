/*
 * Converts text between UTF-8 and one-byte code-page characters through a single constant table
 * indexed by byte value. Towards Unicode, a byte is looked up directly and the code point found is
 * encoded as UTF-8. Towards the code page, toCp decodes and checks one UTF-8 sequence at a time,
 * and unicodeToCp searches the table for the byte. The two directions are not exact inverses: byte
 * 0x00 becomes a space on the way out and returns as 0x20.
 */
#include "platform/codepage.h"

#include <array>

namespace platform {
namespace {

// Code page 437, with the three Hungarian letters in place of Å, ô and û.
// clang-format off
constexpr std::array<char32_t, 256> kTable = {
    // 0x00
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Á',
    U'É', U'æ', U'Æ', U'ő', U'ö', U'ò', U'ű', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

}  // namespace

char32_t cpToUnicode(unsigned char b) { return kTable[b]; }

// Printable ASCII needs no search; the high half is tried next, then the glyphs of 0x01 to 0x1F.
// Two characters can share a byte: both U'☺' and U+0001 give 1. U+007F gives -1, because byte 0x7F
// belongs to U'⌂'.
int unicodeToCp(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u == 0) return 0;
  for (int i = 0x80; i < 256; ++i)
    if (kTable[static_cast<size_t>(i)] == u) return i;
  for (int i = 1; i < 0x20; ++i)
    if (kTable[static_cast<size_t>(i)] == u) return i;
  if (u == U'⌂') return 0x7F;
  // Control characters the texts use as such (line feed, centring byte 0x03).
  if (u < 0x20) return static_cast<int>(u);
  return -1;
}

// For example, "ő" arrives as C5 91: the lead byte leaves 5, the next adds 0x11, and (5 << 6) |
// 0x11 is U+0151, which the table holds at 0x93.
std::string toCp(std::string_view s) {
  std::string out;
  // Each byte written uses up at least one byte read, so the result never outgrows this.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t u;
    size_t len;
    if (c < 0x80) {
      u = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      u = c & 0x07;
      len = 4;
    } else {
      // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a sequence.
      out.push_back('?');
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, which keeps the loop below from
    // reading past s.
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        u = (u << 6) | (cc & 0x3F);
    }
    // Only the shortest form of a character: an overlong one could hide a control byte
    // or a '/' from whoever checks the bytes; surrogates and values past U+10FFFF are
    // no characters.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (u < kLeast[len] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)) ok = false;
    if (!ok) {
      // Only the lead byte is skipped, so a good character right after a broken sequence is kept:
      // E2 41 becomes "?A".
      out.push_back('?');
      ++i;
      continue;
    }
    int b = unicodeToCp(u);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
    i += len;
  }
  return out;
}

// The caller must pass a real code point, as the range is not checked here. U+2588, for example,
// takes the three-byte branch and becomes E2 96 88.
void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

std::string cpToUtf8(std::string_view cp) {
  std::string out;
  out.reserve(cp.size() * 2);
  for (char c : cp) {
    unsigned char b = static_cast<unsigned char>(c);
    // Control bytes in texts stay themselves so that line breaks survive.
    if (b == '\n' || b == 0x03 || b == '\t')
      out.push_back(c);
    else
      appendUtf8(out, cpToUnicode(b));
  }
  return out;
}

}  // namespace platform
