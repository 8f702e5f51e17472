/*
 * Joins lines into one message-box text, converting each from UTF-8 as it is appended; the list
 * overload just wraps its elements in a span.
 */
#include "settings/message_text.h"

#include "platform/codepage.h"

namespace settings {

std::string centredText(std::initializer_list<std::string_view> utf8Lines) {
  return centredText(std::span<const std::string_view>(utf8Lines.begin(), utf8Lines.size()));
}

std::string centredText(std::span<const std::string_view> utf8Lines) {
  std::string out;
  for (std::string_view line : utf8Lines) {
    // Even an empty line leaves its 0x03 in `out`, so an empty `out` means the first line and no
    // other.
    if (!out.empty()) out += '\n';
    out += '\x03';
    out += platform::toCp(line);
  }
  return out;
}

}  // namespace settings
