/*
 * Pins the conversions between stored setting bytes and the texts shown for them: BCD clock
 * digits, half-degree temperature bytes, and the dialog records that initdata fills from both. The
 * converters are tested on plain values, while the initdata tests read their results through the
 * global Time1Data and Time2Data. Those records keep the contents of the last call, so each of
 * these tests calls initdata itself before it looks at them.
 */
#include "settings/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/store.h"

namespace {

using settings::dec;
using settings::hex;

// BCD keeps the tens in the high four bits and the units in the low four: 59 becomes 5 * 16 + 9 =
// 0x59, and dec takes it back as 5 * 10 + 9.
TEST(Bcd, HexAndDecRoundTripTheValidRange) {
  struct Case {
    unsigned char number, bcd;
  };
  for (auto [number, bcd] : std::vector<Case>{{0, 0x00}, {9, 0x09}, {10, 0x10}, {59, 0x59}, {99, 0x99}}) {
    EXPECT_EQ(hex(number), bcd) << int(number);
    EXPECT_EQ(dec(bcd), number) << int(bcd);
  }
  for (int n = 0; n <= 99; ++n) EXPECT_EQ(dec(hex(static_cast<unsigned char>(n))), n);
}

// Neither function reports bad input, so a caller has to check the range itself. 0x5A reads as 5 *
// 10 + 10 = 60, which could pass for a real number.
TEST(Bcd, DecDoesNotCheckDigitsAndHexWrapsModulo256) {
  EXPECT_EQ(dec(0x5A), 60);
  EXPECT_EQ(dec(0xFF), 165);
  EXPECT_EQ(hex(255), static_cast<unsigned char>(25 * 16 + 5));  // 405 mod 256
}

// Each half byte prints as one lowercase hexadecimal digit, so a byte that is no BCD stays
// visible. Only the hour's leading zero turns into a blank; the minute keeps its own, as in "
// 9:05".
TEST(Texts, TimeTextPrintsBcdDigitsHourRightAligned) {
  struct Case {
    unsigned char hour, minute;
    const char* text;
  };
  for (auto [hour, minute, text] : std::vector<Case>{{0x08, 0x00, " 8:00"},
                                                     {0x22, 0x00, "22:00"},
                                                     {0x06, 0x30, " 6:30"},
                                                     {0x09, 0x05, " 9:05"},
                                                     {0x23, 0x59, "23:59"},
                                                     {0x00, 0x00, " 0:00"},
                                                     {0x5A, 0xFF, "5a:ff"},
                                                     {0x0B, 0x0C, " b:0c"}})
    EXPECT_EQ(settings::timeText(hour, minute), text) << int(hour) << ":" << int(minute);
}

// A byte holds twice the degrees plus 40: 91 gives (91 - 40) / 2 = 25.5. The zone form puts a
// blank before every value that is not negative, while the panel form pads to four columns and
// grows beyond that, as for "100.0".
TEST(Texts, TemperatureTextsOfBothFormats) {
  struct Case {
    unsigned char byte;
    const char* zoneForm;
    const char* panel;
  };
  const std::vector<Case> cases = {
      {80, " 20.0", "20.0"},
      {91, " 25.5", "25.5"},
      {40, " 0.0", " 0.0"},
      {41, " 0.5", " 0.5"},
      {83, " 21.5", "21.5"},
      {239, " 99.5", "99.5"},
      {240, " 100.0", "100.0"},
      {255, " 107.5", "107.5"},
      // Below 0 C the exact value, also for odd bytes.
      {39, "-0.5", "-0.5"},
      {38, "-1.0", "-1.0"},
      {37, "-1.5", "-1.5"},
      {21, "-9.5", "-9.5"},
      {20, "-10.0", "-10.0"},
      {1, "-19.5", "-19.5"},
      {0, "-20.0", "-20.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings::temperatureText(c.byte), c.zoneForm) << int(c.byte);
    EXPECT_EQ(settings::panelTemperatureText(c.byte), c.panel) << int(c.byte);
  }
}

// Takes the whole field, with the NUL and the fill after it, which a string comparison would not
// see.
std::vector<unsigned char> bytes(const char* field) { return {field, field + hDialogData::fieldSize}; }

TEST(Initdata, DefaultsGiveTheZoneTextFormsByteForByte) {
  settings::initdata(settings::defaults);
  ASSERT_NE(Time1Data, nullptr);
  ASSERT_NE(Time2Data, nullptr);
  using B = std::vector<unsigned char>;
  EXPECT_EQ(bytes(Time1Data->Time), (B{0x20, 0x38, 0x3A, 0x30, 0x30, 0x00, 0x20}));
  EXPECT_EQ(bytes(Time1Data->Tmin), (B{0x20, 0x32, 0x30, 0x2E, 0x30, 0x00, 0x20}));
  EXPECT_EQ(bytes(Time1Data->Tmax), (B{0x20, 0x32, 0x32, 0x2E, 0x30, 0x00, 0x20}));
  EXPECT_EQ(bytes(Time2Data->Time), (B{0x32, 0x32, 0x3A, 0x30, 0x30, 0x00, 0x20}));
  EXPECT_EQ(bytes(Time2Data->Tmin), (B{0x20, 0x31, 0x38, 0x2E, 0x30, 0x00, 0x20}));
  EXPECT_EQ(bytes(Time2Data->Tmax), (B{0x20, 0x32, 0x30, 0x2E, 0x30, 0x00, 0x20}));
}

TEST(Initdata, LongestAndShortestTextsKeepTheirNulInsideTheField) {
  // The bytes stand in record order: day start, night start, day on and off, night on and off. 255
  // gives " 107.5", whose six characters and NUL fill the seven bytes exactly.
  const unsigned char image[8] = {0x06, 0x30, 0x23, 0x59, 255, 40, 0, 39};
  settings::initdata(image);
  using B = std::vector<unsigned char>;
  EXPECT_EQ(bytes(Time1Data->Tmin), (B{' ', '1', '0', '7', '.', '5', 0x00}));
  EXPECT_EQ(bytes(Time1Data->Tmax), (B{' ', '0', '.', '0', 0x00, ' ', ' '}));
  EXPECT_EQ(bytes(Time2Data->Time), (B{'2', '3', ':', '5', '9', 0x00, ' '}));
  EXPECT_EQ(bytes(Time2Data->Tmin), (B{'-', '2', '0', '.', '0', 0x00, ' '}));
  EXPECT_EQ(bytes(Time2Data->Tmax), (B{'-', '0', '.', '5', 0x00, ' ', ' '}));
  EXPECT_EQ(bytes(Time1Data->Time), (B{' ', '6', ':', '3', '0', 0x00, ' '}));
}

TEST(Initdata, RepeatedCallsKeepTheRecordsAndTheirContents) {
  settings::initdata(settings::defaults);
  hDialogData* const day = Time1Data;
  hDialogData* const night = Time2Data;
  // Copies are needed because the second call writes into the same two records; comparing through
  // the pointers alone would compare each record with itself.
  hDialogData firstDay = *day, firstNight = *night;
  settings::initdata(settings::defaults);
  EXPECT_EQ(Time1Data, day);
  EXPECT_EQ(Time2Data, night);
  EXPECT_EQ(std::memcmp(&firstDay, Time1Data, sizeof(hDialogData)), 0);
  EXPECT_EQ(std::memcmp(&firstNight, Time2Data, sizeof(hDialogData)), 0);
}

TEST(Store, RecordsAreDistinctAndSetpointDesignatesThem) {
  EXPECT_EQ(setpoint[0], stp);
  EXPECT_EQ(setpoint[1], stpm);
  EXPECT_NE(stp, stpm);
  const unsigned char expected[8] = {0x08, 0x00, 0x22, 0x00, 0x50, 0x54, 0x4C, 0x50};
  EXPECT_EQ(std::memcmp(&settings::defaults, expected, 8), 0);
}

}  // namespace
