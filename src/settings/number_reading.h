// Reading numbers from the zone texts the way the DOS run-time's sscanf "%d" and atof
// read them. Written by hand: the C library's readers also accept hexadecimal, inf, nan
// and locale-dependent decimal commas, which these texts never meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace settings {

// "%d": blanks skipped, an optional sign, decimal digits. Reading starts at `pos`; on
// success `pos` is just past the last digit. Nothing without a digit is a number.
// The value is that of a 16-bit int: digits accumulate modulo 65536, so "65536" is 0
// and "99999" is -31073.
std::optional<int16_t> readInt(std::string_view text, std::size_t& pos);

// atof: blanks skipped, optional sign, digits, optional point and digits, optional
// exponent (e or E, optional sign, digits; an e without digits ends the number before
// it). Reading stops at the first character that cannot continue the number; text
// without a number is 0. The value is rounded to double, then to single precision;
// beyond the float range it is an infinity.
float readFloat(std::string_view text);

// "%d:%d" over a start-time text. Without a readable minute (no colon, or nothing
// readable after it) the minute is 0.
struct StartTime {
  bool hourRead = false;
  int16_t hour = 0;
  int16_t minute = 0;
};
StartTime readStartTime(std::string_view text);

// The text of a NUL-terminated field of fixed size (a field without NUL ends at its size).
std::string_view fieldText(const char* field, std::size_t size);

}  // namespace settings
