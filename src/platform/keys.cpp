#include "platform/keys.h"

namespace platform {
namespace {
// Scan codes of A..Z on the PC keyboard.
constexpr uint8_t kScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                               0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
}  // namespace

inline namespace keys {

uint16_t altCodeForLetter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return 0;
  return static_cast<uint16_t>(kScan[c - 'A'] << 8);
}

char letterForAltCode(uint16_t keyCode) {
  if ((keyCode & 0xFF) != 0) return 0;
  uint8_t scan = static_cast<uint8_t>(keyCode >> 8);
  for (int i = 0; i < 26; ++i)
    if (kScan[i] == scan) return static_cast<char>('A' + i);
  return 0;
}

}  // namespace keys
}  // namespace platform
