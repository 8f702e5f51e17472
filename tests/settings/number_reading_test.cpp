/*
 * Fixes how typed numbers are read: how far a number reaches in a text, what counts as no number,
 * and what happens beyond the range of the type. readInt takes a position and moves it past the
 * digits, which lets a time be read as an hour followed by a minute. readFloat returns a bare
 * value, so a text without a number cannot be told from a zero. None of the readers judges whether
 * a value makes sense as a time or temperature.
 */
#include "settings/number_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using settings::readFloat;
using settings::readInt;
using settings::readStartTime;

// Values wrap like a 16-bit two's complement integer: 99999 - 65536 = 34463, which is above 32767
// and so becomes 34463 - 65536 = -31073. The end position is that of the first character after the
// digits, so leading blanks and the sign count.
TEST(ReadInt, DecimalWithBlanksAndSignAsA16BitInt) {
  struct Case {
    std::string text;
    int value;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"7", 7, 1},
      {"  12x", 12, 4},
      {"\t-5", -5, 3},
      {"+23", 23, 3},
      {"007", 7, 3},
      {"32767", 32767, 5},
      {"32768", -32768, 5},
      {"65535", -1, 5},
      {"65536", 0, 5},
      {"99999", -31073, 5},
      {"-32768", -32768, 6},
      {"0x10", 0, 1},
      {"12:30", 12, 2},
      // A digit string of any length wraps modulo 65536: 10^30 mod 65536 = 0.
      {"1" + std::string(30, '0'), 0, 31},
      {std::string(100000, '9'), -1, 100000},  // 10^100000 - 1 mod 65536 = 65535
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    const auto v = readInt(c.text, pos);
    ASSERT_TRUE(v.has_value()) << c.text.substr(0, 20);
    EXPECT_EQ(*v, c.value) << c.text.substr(0, 20);
    EXPECT_EQ(pos, c.end) << c.text.substr(0, 20);
  }
}

// A sign must touch its digit, and a failed read leaves the position where it was. 0xA0 must not
// pass for a blank. The '1' after it is written \x31 because "\xA01" would be taken as a single
// escape.
TEST(ReadInt, NothingWithoutADigitIsANumber) {
  for (const char* text : {"", "   ", "-", "+ 5", "- 5", "a1", ":30", ".5", "\xA0\x31"}) {  // 0xA0 '1'
    std::size_t pos = 0;
    EXPECT_FALSE(readInt(text, pos).has_value()) << text;
    EXPECT_EQ(pos, 0u) << text;
  }
}

// The position is an index into the whole text: from 3 the blank is skipped, the digits at 4 and 5
// are read, and 6 is left.
TEST(ReadInt, StartsAtTheGivenPosition) {
  std::size_t pos = 3;
  EXPECT_EQ(readInt("12: 45", pos), 45);
  EXPECT_EQ(pos, 6u);
}

// An exponent counts only if a digit follows it, so "1.5e" and "1e+" keep the number before the e.
// Long runs of zeros must not cost precision: sixty zeros and a 1 after the point are 10^-61,
// which e61 brings back to 1.
TEST(ReadFloat, DecimalNumbersAsSinglePrecision) {
  struct Case {
    std::string text;
    float value;
  };
  const std::vector<Case> cases = {
      {"21.5", 21.5f},
      {" 20.0", 20.0f},
      {"21.55", 21.55f},
      {"21.3", 21.3f},
      {"99.6", 99.6f},
      {"-0.5", -0.5f},
      {"+3", 3.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"007.50", 7.5f},
      {"0.05", 0.05f},
      {"1e1", 10.0f},
      {"2.5E+1", 25.0f},
      {"250e-1", 25.0f},
      {"1.5e", 1.5f},
      {"1e+", 1.0f},
      {"1e-x", 1.0f},
      {"21,5", 21.0f},
      {"\t\n 4", 4.0f},
      {"12abc", 12.0f},
      {"1.2.3", 1.2f},
      {"00000000000000000000000000000001.5", 1.5f},
      {"0." + std::string(60, '0') + "1e61", 1.0f},
      {"3.4028234e38", std::numeric_limits<float>::max()},
      {"1e-50", 0.0f},
      {"1e-45", 1e-45f},
  };
  for (const auto& c : cases) EXPECT_EQ(readFloat(c.text), c.value) << c.text;
}

// The words nan and inf, which strtof would accept, give 0 here.
TEST(ReadFloat, TextWithoutANumberIsZero) {
  for (const char* text :
       {"", "   ", "abc", "nan", "inf", "-inf", "infinity", ".", "-", "+.", "e5", ",5", "\xA0\x35"})  // 0xA0 '5'
    EXPECT_EQ(readFloat(text), 0.0f) << text;
  EXPECT_EQ(readFloat("0x10"), 0.0f);  // no hexadecimal: reads the 0 before the x
  EXPECT_EQ(readFloat("0x1p4"), 0.0f);
}

TEST(ReadFloat, BeyondTheFloatRangeIsInfinite) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string text;
    float value;
  };
  const std::vector<Case> cases = {
      {"1e39", inf},
      {"-1e39", -inf},
      {"3.5e38", inf},
      {"1e999999", inf},
      {"1e99999999999999999999999", inf},
      {"-1e-99999999999999999999999", -0.0f},
      {std::string(100000, '9'), inf},
      {"0." + std::string(100000, '0') + "1", 0.0f},
  };
  for (const auto& c : cases) {
    const float v = readFloat(c.text);
    EXPECT_EQ(v, c.value) << c.text.substr(0, 30);
    // -0.0f compares equal to 0.0f, so only the sign bit shows that a negative number too small
    // for a float keeps its sign.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text.substr(0, 30);
  }
}

// The minute is read only if the colon directly follows the hour's digits: "7 :30" gives minute 0,
// while "7: 30" gives 30 because blanks after the colon are skipped. Without an hour both numbers
// stay 0, and hourRead is what tells this from a real 0:00.
TEST(ReadStartTime, HourAndOptionalMinute) {
  struct Case {
    const char* text;
    bool hourRead;
    int hour, minute;
  };
  const std::vector<Case> cases = {
      {" 8:00", true, 8, 0},   {"22:00", true, 22, 0},     {"7", true, 7, 0},       {"7:", true, 7, 0},
      {"7.30", true, 7, 0},    {"7 :30", true, 7, 0},      {"7: 30", true, 7, 30},  {"7:-5", true, 7, -5},
      {"-1:30", true, -1, 30}, {"99999", true, -31073, 0}, {"25:61", true, 25, 61}, {"7:x", true, 7, 0},
      {"", false, 0, 0},       {"   ", false, 0, 0},       {"ab:12", false, 0, 0},  {":30", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto t = readStartTime(c.text);
    EXPECT_EQ(t.hourRead, c.hourRead) << c.text;
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
  }
}

// The size is the only limit for a full field, which has no NUL to stop at.
TEST(FieldText, EndsAtTheNulOrAtTheFieldSize) {
  const char withNul[7] = {'1', '2', 0, 'x', 'x', 'x', 'x'};
  const char full[7] = {'1', '2', '3', '4', '5', '6', '7'};
  EXPECT_EQ(settings::fieldText(withNul, 7), "12");
  EXPECT_EQ(settings::fieldText(full, 7), "1234567");
}

}  // namespace
