// How the commands word settings and clock times, in text and as JSON.
#include "report/readings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/messages.h"
#include "settings/message_text.h"

namespace {

// Day zone from 6:30 at 20.0..22.0 C, night zone from 22:00 at 16.0..18.0 C.
constexpr sets kExample = {0x06, 0x30, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C};

}  // namespace

// The day is a circle of 1440 minutes, so no distance exceeds 720. From 6:00 to 19:00 is 780
// minutes directly but 660 through midnight, and 23:58 is 3 minutes from 0:01.
TEST(CliReport, MinutesApartTheShortWayRound) {
  struct Case {
    int a, b, apart;
  } cases[] = {
      {12 * 60 + 30, 12 * 60 + 30, 0},
      {12 * 60 + 30, 12 * 60 + 31, 1},
      {12 * 60 + 31, 12 * 60 + 30, 1},
      {23 * 60 + 59, 0, 1},
      {0, 23 * 60 + 59, 1},
      {23 * 60 + 58, 1, 3},
      {0, 12 * 60, 720},
      {6 * 60, 19 * 60, 660},
  };
  for (const Case& c : cases) EXPECT_EQ(report::minutesApart(c.a, c.b), c.apart) << c.a << " " << c.b;
}

// Clock bytes are BCD: 0x12 is read as 12, not 18. minuteOfDay gives no value for a digit above 9
// or a time outside the day, whereas clockText writes the hex digits as they are, so a bad byte
// stays visible as "1a".
TEST(CliReport, DeviceClockBytes) {
  EXPECT_EQ(report::minuteOfDay(0x12, 0x30), 12 * 60 + 30);
  EXPECT_EQ(report::minuteOfDay(0x23, 0x59), 23 * 60 + 59);
  EXPECT_EQ(report::minuteOfDay(0x24, 0x00), std::nullopt);  // no hour 24
  EXPECT_EQ(report::minuteOfDay(0x12, 0x60), std::nullopt);
  EXPECT_EQ(report::minuteOfDay(0x1A, 0x05), std::nullopt);  // no BCD
  EXPECT_EQ(report::clockText(0x08, 0x05), "08:05");
  EXPECT_EQ(report::clockText(0x1A, 0x05), "1a:05");
}

// Two stored times describe both zones, as each ends where the other begins. A temperature byte is
// half degrees with an offset of 40: 0x50 is 80, and (80 - 40) / 2 gives 20.0. Without a device
// clock the text starts directly with the day zone.
TEST(CliReport, SettingsInThePanelsWords) {
  EXPECT_EQ(report::settingsText(kExample, report::DeviceClock{0x14, 0x05}),
            "Pontos idő: 14:05\n"
            "Nappali időtartomány: 6:30 - 22:00\n"
            "  Bekapcsolási hőmérséklet: 20.0 C°\n"
            "  Kikapcsolási hőmérséklet: 22.0 C°\n"
            "Éjjeli időtartomány: 22:00 - 6:30\n"
            "  Bekapcsolási hőmérséklet: 16.0 C°\n"
            "  Kikapcsolási hőmérséklet: 18.0 C°\n");
  EXPECT_EQ(report::settingsText(kExample, std::nullopt).rfind("Nappali", 0), 0u);
}

TEST(CliReport, JsonCarriesTimesTemperaturesAndRawBytes) {
  sets odd = kExample;
  odd.be_1 = 83;  // 21.5
  // Bytes below 40 stand for temperatures under zero: (39 - 40) / 2 is -0.5.
  odd.ki_2 = 39;  // -0.5
  auto j = nlohmann::json::parse(report::settingsJson(odd, report::DeviceClock{0x14, 0x05}));
  EXPECT_EQ(j["clock"], "14:05");
  EXPECT_EQ(j["day"]["from"], "06:30");
  EXPECT_EQ(j["day"]["to"], "22:00");
  EXPECT_DOUBLE_EQ(j["day"]["on"].get<double>(), 21.5);
  EXPECT_DOUBLE_EQ(j["day"]["off"].get<double>(), 22.0);
  EXPECT_EQ(j["night"]["from"], "22:00");
  EXPECT_EQ(j["night"]["to"], "06:30");
  EXPECT_DOUBLE_EQ(j["night"]["on"].get<double>(), 16.0);
  EXPECT_DOUBLE_EQ(j["night"]["off"].get<double>(), -0.5);
  // The raw clock has the minute first, the reverse of DeviceClock's order; the raw settings keep
  // the order of the stored bytes.
  EXPECT_EQ(j["raw"]["clock"], (std::vector<int>{0x05, 0x14}));
  EXPECT_EQ(j["raw"]["settings"], (std::vector<int>{0x06, 0x30, 0x22, 0x00, 83, 0x54, 0x48, 39}));

  // Without a device clock both keys are left out altogether, unlike an invalid clock, which is
  // present as null.
  auto file = nlohmann::json::parse(report::settingsJson(kExample, std::nullopt));
  EXPECT_FALSE(file.contains("clock"));
  EXPECT_FALSE(file["raw"].contains("clock"));
}

TEST(CliReport, JsonTimesThatAreNoTimeOfDayAreNull) {
  struct Case {
    uint8_t hour, minute;
  } cases[] = {{0x24, 0x00}, {0x12, 0x60}, {0xFF, 0xFF}, {0x1A, 0x05}, {0x09, 0x5A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(report::clockText(c.hour, c.minute));
    sets s = kExample;
    // The night's start is also the day's end, so one bad pair makes two JSON fields null. The
    // day's start comes from other bytes and stays, and the raw arrays still carry the bad bytes.
    s.night_hour = c.hour;
    s.night_min = c.minute;
    auto j = nlohmann::json::parse(report::settingsJson(s, report::DeviceClock{c.hour, c.minute}));
    EXPECT_TRUE(j["clock"].is_null());
    EXPECT_TRUE(j["day"]["to"].is_null());
    EXPECT_TRUE(j["night"]["from"].is_null());
    EXPECT_EQ(j["day"]["from"], "06:30");
    EXPECT_EQ(j["raw"]["clock"], (std::vector<int>{c.minute, c.hour}));
    EXPECT_EQ(j["raw"]["settings"][2], c.hour);
    EXPECT_EQ(j["raw"]["settings"][3], c.minute);
  }
}

// Compares the text itself, since parsing would hide spacing, key order and the final newline. Raw
// bytes are written in decimal: 0x30 appears as 48 and 0x14 as 20.
TEST(CliReport, JsonLineSpacing) {
  EXPECT_EQ(report::settingsJson(kExample, report::DeviceClock{0x14, 0x05}),
            "{\"clock\": \"14:05\", \"day\": {\"from\": \"06:30\", \"to\": \"22:00\", \"on\": 20.0, \"off\": 22.0}, "
            "\"night\": {\"from\": \"22:00\", \"to\": \"06:30\", \"on\": 16.0, \"off\": 18.0}, "
            "\"raw\": {\"clock\": [5, 20], \"settings\": [6, 48, 34, 0, 80, 84, 72, 76]}}\n");
}

TEST(CliReport, MessageBoxTextOnOneLine) {
  // oneLine has to undo the layout for the message box, leaving single spaces between the words
  // and none at the ends.
  EXPECT_EQ(report::oneLine(settings::centredText(device::messages::timeout)),
            "Timeout! Ellenőrizze a helyes öszzeköttetést!");
  EXPECT_EQ(report::oneLine(settings::centredText(device::messages::transferError)),
            "Hiba történt az adatátvitel során");
}
