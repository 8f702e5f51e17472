// Byte encodings of the settings (packed BCD, temperature byte) and their text forms.
#pragma once

#include <string>

#include "settings/records.h"

namespace settings {

// Number to packed BCD: (d / 10) * 16 + d % 10, modulo 256. Exact for 0..99.
constexpr unsigned char hex(unsigned char d) { return static_cast<unsigned char>((d / 10) * 16 + d % 10); }

// Packed BCD to number: (d / 16) * 10 + d % 16, with no digit check (0x5A gives 60).
constexpr unsigned char dec(unsigned char d) { return static_cast<unsigned char>((d / 16) * 10 + d % 16); }

// Start time from two BCD bytes, printed as hex digits: the hour right-aligned in two
// columns, a colon, the minute in two digits ("% 2x:%02x"): 0x08, 0x00 give " 8:00".
std::string timeText(unsigned char hourBcd, unsigned char minuteBcd);

// Temperature text of the zone forms ("% 2d.%d"): the whole part with a leading blank
// when not negative, a point, the tenths digit. 80 gives " 20.0", 255 " 107.5".
// Bytes below 40 show their exact value: 39 gives "-0.5", 38 "-1.0", 0 "-20.0".
std::string temperatureText(unsigned char b);

// Temperature text of the settings panel ("%2d.%d"): the whole part right-aligned in two
// columns. 83 gives "21.5", 40 " 0.0", 240 "100.0"; below 40 the exact value as above.
std::string panelTemperatureText(unsigned char b);

// The text form of one zone of an 8-byte image in `sets` order, as the zone dialog
// starts from it.
hDialogData zoneForm(const unsigned char* datas, bool day);
inline hDialogData zoneForm(const sets& s, bool day) {
  return zoneForm(reinterpret_cast<const unsigned char*>(&s), day);
}
// Puts text into a field of a zone form as an input line leaves it; false (the field
// unchanged) when it is longer than the line takes.
bool setFormField(char (&field)[hDialogData::fieldSize], const std::string& text);

// Rebuilds the text forms of both zones (Time1Data, Time2Data) from an 8-byte image in
// `sets` order. The first call sets the two text-form pointers; later calls reuse them.
// Each field holds its text, a NUL, and blanks up to its seventh byte.
void initdata(const unsigned char* datas);
inline void initdata(const sets& s) { initdata(reinterpret_cast<const unsigned char*>(&s)); }

}  // namespace settings
