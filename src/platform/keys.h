// PC keyboard codes: the scan code in the high byte, the character in the low byte.
// The terminal decoder produces them and the framework's views compare against them.
#pragma once

#include <cstdint>

namespace platform {
// Inline, so that the framework can take in the key names alone.
inline namespace keys {

constexpr uint16_t kbEsc = 0x011B, kbEnter = 0x1C0D, kbTab = 0x0F09, kbShiftTab = 0x0F00, kbBack = 0x0E08,
                   kbUp = 0x4800, kbDown = 0x5000, kbLeft = 0x4B00, kbRight = 0x4D00, kbHome = 0x4700, kbEnd = 0x4F00,
                   kbPgUp = 0x4900, kbPgDn = 0x5100, kbIns = 0x5200, kbDel = 0x5300, kbCtrlLeft = 0x7300,
                   kbCtrlRight = 0x7400, kbCtrlHome = 0x7700, kbCtrlEnd = 0x7500, kbCtrlPgUp = 0x8400,
                   kbCtrlPgDn = 0x7600, kbShiftIns = 0x5200, kbShiftDel = 0x5300;
constexpr uint16_t kbF1 = 0x3B00, kbF2 = 0x3C00, kbF3 = 0x3D00, kbF4 = 0x3E00, kbF5 = 0x3F00, kbF6 = 0x4000,
                   kbF7 = 0x4100, kbF8 = 0x4200, kbF9 = 0x4300, kbF10 = 0x4400, kbF11 = 0x8500, kbF12 = 0x8600,
                   kbCtrlF5 = 0x6200;
constexpr uint16_t kbAltA = 0x1E00, kbAltB = 0x3000, kbAltC = 0x2E00, kbAltD = 0x2000, kbAltE = 0x1200, kbAltF = 0x2100,
                   kbAltG = 0x2200, kbAltH = 0x2300, kbAltI = 0x1700, kbAltJ = 0x2400, kbAltK = 0x2500, kbAltL = 0x2600,
                   kbAltM = 0x3200, kbAltN = 0x3100, kbAltO = 0x1800, kbAltP = 0x1900, kbAltQ = 0x1000, kbAltR = 0x1300,
                   kbAltS = 0x1F00, kbAltT = 0x1400, kbAltU = 0x1600, kbAltV = 0x2F00, kbAltW = 0x1100, kbAltX = 0x2D00,
                   kbAltY = 0x1500, kbAltZ = 0x2C00, kbAltSpace = 0x0200;

// Shift-state bits carried with a key or mouse event.
constexpr uint8_t kbRightShift = 0x01, kbLeftShift = 0x02, kbShift = 0x03, kbCtrlShift = 0x04, kbAltShift = 0x08;

// Mouse buttons.
constexpr uint8_t mbLeftButton = 0x01, mbRightButton = 0x02, mbMiddleButton = 0x04;

// The gray keys; their PC codes plain, with Ctrl and with Alt.
enum class EditKey : uint8_t { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };
uint16_t editKeyCode(EditKey key, uint8_t controlKeys);
// F1..F12 (n 1..12) plain, with Shift, with Ctrl and with Alt.
uint16_t functionKeyCode(int n, uint8_t controlKeys);

// Alt+letter code for an ASCII letter (either case), 0 for anything else.
uint16_t altCodeForLetter(char c);
// The letter for an Alt+letter code (upper case), 0 when the code is none.
char letterForAltCode(uint16_t keyCode);

}  // namespace keys
}  // namespace platform
