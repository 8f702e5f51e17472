/*
 * Translates between key identities and 16-bit PC key codes through constant lookup tables,
 * without keeping any state. Letters go both ways through one scan-code table, so the two letter
 * functions are inverses for A..Z. Gray and function keys go one way only: the key picks a row and
 * the modifier bits pick a column, Ctrl taking precedence over Alt.
 */
#include "platform/keys.h"

namespace platform {
namespace {
// Scan codes of A..Z on the PC keyboard.
constexpr uint8_t kScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                               0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The gray keys' PC codes plain, with Ctrl and with Alt.
constexpr uint16_t kEditCodes[][3] = {
    {kbUp, 0x8D00, 0x9800},         {kbDown, 0x9100, 0xA000},     {kbLeft, kbCtrlLeft, 0x9B00},
    {kbRight, kbCtrlRight, 0x9D00}, {kbHome, kbCtrlHome, 0x9700}, {kbEnd, kbCtrlEnd, 0x9F00},
    {kbPgUp, kbCtrlPgUp, 0x9900},   {kbPgDn, kbCtrlPgDn, 0xA100}, {kbIns, 0x9200, 0xA200},
    {kbDel, 0x9300, 0xA300},
};

// F1..F12 plain, with Shift, with Ctrl and with Alt.
constexpr uint16_t kFunctionCodes[][4] = {
    {kbF1, 0x5400, 0x5E00, 0x6800},  {kbF2, 0x5500, 0x5F00, 0x6900},  {kbF3, 0x5600, 0x6000, 0x6A00},
    {kbF4, 0x5700, 0x6100, 0x6B00},  {kbF5, 0x5800, 0x6200, 0x6C00},  {kbF6, 0x5900, 0x6300, 0x6D00},
    {kbF7, 0x5A00, 0x6400, 0x6E00},  {kbF8, 0x5B00, 0x6500, 0x6F00},  {kbF9, 0x5C00, 0x6600, 0x7000},
    {kbF10, 0x5D00, 0x6700, 0x7100}, {kbF11, 0x8700, 0x8900, 0x8B00}, {kbF12, 0x8800, 0x8A00, 0x8C00},
};
}  // namespace

inline namespace keys {

uint16_t altCodeForLetter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return 0;
  // For 'q' the index is 16 and the scan code 0x10, giving 0x1000, which is kbAltQ.
  return static_cast<uint16_t>(kScan[c - 'A'] << 8);
}

char letterForAltCode(uint16_t keyCode) {
  // A nonzero low byte means the key carries a character, so kbEnter (0x1C0D) is no Alt code.
  if ((keyCode & 0xFF) != 0) return 0;
  uint8_t scan = static_cast<uint8_t>(keyCode >> 8);
  for (int i = 0; i < 26; ++i)
    if (kScan[i] == scan) return static_cast<char>('A' + i);
  return 0;
}

uint16_t editKeyCode(EditKey key, uint8_t controlKeys) {
  // The enum value is the row number, so EditKey and kEditCodes must keep the same order.
  const uint16_t* codes = kEditCodes[static_cast<int>(key)];
  return (controlKeys & kbCtrlShift) ? codes[1] : (controlKeys & kbAltShift) ? codes[2] : codes[0];
}

uint16_t functionKeyCode(int n, uint8_t controlKeys) {
  // n must lie in 1..12, because n - 1 indexes the table directly; n = 5 with Ctrl gives 0x6200,
  // kbCtrlF5.
  const uint16_t* codes = kFunctionCodes[n - 1];
  return (controlKeys & kbCtrlShift)  ? codes[2]
         : (controlKeys & kbAltShift) ? codes[3]
         : (controlKeys & kbShift)    ? codes[1]
                                      : codes[0];
}

}  // namespace keys
}  // namespace platform
