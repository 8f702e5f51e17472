#include "settings/number_reading.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace settings {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
}

// A float is at most about 3.4e38 and at least about 1.4e-45 (its smallest subnormal):
// a value whose leading digit stands at 10^39 or above is an infinity, one whose leading
// digit stands at 10^-47 or below rounds to zero.
constexpr std::int64_t kLargestFiniteExponent = 38;
constexpr std::int64_t kSmallestNonzeroExponent = -46;
// Explicit exponents are saturated here; far beyond every limit above.
constexpr std::int64_t kExponentCap = 1'000'000'000;
// Doubles at or above this (the midpoint between FLT_MAX and 2^128) round to infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

}  // namespace

std::optional<int16_t> readInt(std::string_view text, std::size_t& pos) {
  std::size_t i = pos;
  skipBlanks(text, i);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  std::uint32_t acc = 0;
  while (i < text.size() && isDigit(text[i])) acc = (acc * 10 + static_cast<std::uint32_t>(text[i++] - '0')) & 0xFFFF;
  if (negative) acc = (0x10000 - acc) & 0xFFFF;
  pos = i;
  return static_cast<int16_t>(acc >= 0x8000 ? static_cast<int>(acc) - 0x10000 : static_cast<int>(acc));
}

float readFloat(std::string_view text) {
  std::size_t i = 0;
  skipBlanks(text, i);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The value is significant x 10^exponent, significant without leading zeros.
  std::string significant;
  std::int64_t exponent = 0;
  bool anyDigit = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    anyDigit = true;
    if (!significant.empty() || text[i] != '0') significant += text[i];
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      anyDigit = true;
      if (!significant.empty() || text[i] != '0') significant += text[i];
      --exponent;
    }
  }
  if (anyDigit && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    if (j < text.size() && isDigit(text[j])) {
      std::int64_t e = 0;
      for (; j < text.size() && isDigit(text[j]); ++j)
        if (e < kExponentCap) e = e * 10 + (text[j] - '0');
      exponent += negativeExponent ? -e : e;
    }
  }

  const float zero = negative ? -0.0f : 0.0f;
  if (significant.empty()) return zero;
  const std::int64_t leading = exponent + static_cast<std::int64_t>(significant.size()) - 1;
  const float infinity = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (leading > kLargestFiniteExponent) return infinity;
  if (leading < kSmallestNonzeroExponent) return zero;

  // Within these bounds the double conversion neither overflows nor underflows.
  std::string canonical = significant + 'e' + std::to_string(exponent);
  double value = 0;
  const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (ec != std::errc() || end != canonical.data() + canonical.size()) return infinity;
  if (value >= kFloatOverflow) return infinity;
  const float result = static_cast<float>(value);
  return negative ? -result : result;
}

StartTime readStartTime(std::string_view text) {
  StartTime t;
  std::size_t pos = 0;
  const auto hour = readInt(text, pos);
  if (!hour) return t;
  t.hourRead = true;
  t.hour = *hour;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (const auto minute = readInt(text, pos)) t.minute = *minute;
  }
  return t;
}

std::string_view fieldText(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

}  // namespace settings
