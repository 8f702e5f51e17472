/*
 * Turns errno values into the program's own error kinds and into words, and makes outside text fit
 * to show. fileError() keeps the number beside the kind, so systemReason() or
 * hungarianSystemReason() can later word what the kind leaves out. shownText() walks its input and
 * asks printableSequence() which multi-byte sequences may pass unchanged.
 */
#include "platform/error.h"

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

// The length of the valid UTF-8 sequence at text[i] that is no C1 control, or 0.
size_t printableSequence(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // The length check comes first, so the reads of text[i + k] and text[i + 1] below stay inside
  // the text even when it ends in the middle of a letter.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  if (b == 0xC2 && b1 < 0xA0) return 0;                                  // U+0080..U+009F: C1 controls
  if ((b == 0xE0 && b1 < 0xA0) || (b == 0xF0 && b1 < 0x90)) return 0;    // overlong
  if ((b == 0xED && b1 >= 0xA0) || (b == 0xF4 && b1 >= 0x90)) return 0;  // surrogates, past U+10FFFF
  return n;
}

}  // namespace

Error fileError(int err) {
  switch (err) {
    case 0: return {};
    case ENOENT:
    // A file used as a directory in the path means that the name asked for cannot exist, so it
    // counts as missing.
    case ENOTDIR: return {ErrorCode::Missing, err};
    case EACCES:
    case EPERM:
    case EROFS: return {ErrorCode::NoPermission, err};
    case EISDIR: return {ErrorCode::NotRegularFile, err};
    default: return {ErrorCode::Failed, err};
  }
}

std::string systemReason(int err) {
  // message(0) would give words for success, so no error gets no text.
  if (err == 0) return {};
  return std::generic_category().message(err);
}

const char* hungarianSystemReason(int err) {
  switch (err) {
    case ENOENT: return "nincs ilyen fájl vagy könyvtár";
    case EACCES: return "nincs jogosultság";
    case EPERM: return "a művelet nem engedélyezett";
    case EISDIR: return "könyvtár, nem fájl";
    case ENOTDIR: return "az útvonal egy tagja nem könyvtár";
    case ELOOP: return "túl sok szimbolikus link";
    case ENAMETOOLONG: return "túl hosszú név";
    case EIO: return "írási vagy olvasási hiba az eszközön";
    case ENOSPC: return "betelt a lemez";
    case EROFS: return "csak olvasható fájlrendszer";
    case EMFILE:
    case ENFILE: return "túl sok nyitott fájl";
    case ENOMEM: return "elfogyott a memória";
    case EBUSY: return "az eszköz foglalt";
    case ENXIO:
    case ENODEV: return "nincs ilyen eszköz";
    // Empty, not null, so a caller can test for a missing translation and fall back on other
    // words.
    default: return "";
  }
}

std::string shownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b >= 0x80) {
      // On 0 only this one byte is escaped and the next is judged afresh: C2 9B comes out as
      // "\xc2\x9b".
      if (size_t n = printableSequence(text, i)) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    switch (b) {
      // Doubled, so that a name holding a backslash and an "n" looks different from one holding a
      // line feed.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
      }
    }
    ++i;
  }
  return out;
}

}  // namespace platform
