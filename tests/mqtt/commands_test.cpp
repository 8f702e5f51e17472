#include "mqtt/commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "report/readings.h"
#include "settings/store.h"

namespace {

using mqtt::CommandKind;

// Day from 8:00 at 20.0..22.0, night from 22:00 at 18.0..20.0.
constexpr sets kCurrent = settings::defaults;

std::string hex(const sets& s) { return report::hexBytes(reinterpret_cast<const uint8_t*>(&s), sizeof s); }

TEST(MqttCommands, KnownTopicsOnly) {
  for (const char* name : {"set", "day/from/set", "day/on/set", "day/off/set", "night/from/set", "night/on/set",
                           "night/off/set", "clock/set", "refresh"})
    EXPECT_TRUE(mqtt::isCommandName(name)) << name;
  for (const char* name : {"state", "result", "availability", "day/to/set", "clock", "day/on", "set/x"})
    EXPECT_FALSE(mqtt::isCommandName(name)) << name;
}

// Accepted commands, checked against the current settings: the bytes that go up.
TEST(MqttCommands, AcceptedCommandsGiveTheSettingsToUpload) {
  struct Case {
    const char* name;
    const char* payload;
    const char* bytes;  // the settings to upload
  };
  const Case cases[] = {
      {"set", R"({"day": {"from": "06:30", "on": 20.5, "off": 22}})", "06 30 22 00 51 54 4C 50"},
      {"set", R"({"night": {"from": "21:15"}, "day": {"off": 23.5}})", "08 00 21 15 50 57 4C 50"},
      {"set", R"({"day": {"from": "7:05"}})", "07 05 22 00 50 54 4C 50"},
      // Both starts move: each zone is checked against the other's new start.
      {"set", R"({"day": {"from": "22:00"}, "night": {"from": "08:00"}})", "22 00 08 00 50 54 4C 50"},
      {"day/from/set", "05:45", "05 45 22 00 50 54 4C 50"},
      {"day/from/set", "\"05:45\"\n", "05 45 22 00 50 54 4C 50"},
      {"day/on/set", "19.5", "08 00 22 00 4F 54 4C 50"},
      {"day/off/set", " 25 ", "08 00 22 00 50 5A 4C 50"},
      {"night/from/set", "23:00", "08 00 23 00 50 54 4C 50"},
      {"night/on/set", "0", "08 00 22 00 50 54 28 50"},
      {"night/off/set", "99.5", "08 00 22 00 50 54 4C EF"},
  };
  for (const Case& c : cases) {
    auto parsed = mqtt::parseCommand(c.name, c.payload);
    ASSERT_TRUE(parsed.command) << c.name << " " << c.payload << ": " << parsed.error;
    EXPECT_EQ(parsed.command->kind, CommandKind::settings);
    EXPECT_EQ(parsed.command->name, c.name);
    auto checked = mqtt::checkSettings(*parsed.command, kCurrent);
    ASSERT_TRUE(checked.settings) << c.name << " " << c.payload << ": " << checked.error;
    EXPECT_EQ(hex(*checked.settings), c.bytes) << c.name << " " << c.payload;
  }
}

TEST(MqttCommands, ButtonsTakeAnyPayload) {
  for (const char* payload : {"", "PRESS", "\xff\xfe"}) {
    EXPECT_EQ(mqtt::parseCommand("clock/set", payload).command->kind, CommandKind::clock);
    EXPECT_EQ(mqtt::parseCommand("refresh", payload).command->kind, CommandKind::refresh);
  }
}

// Refused on arrival, for their form: nothing reaches the device.
TEST(MqttCommands, PayloadsOfTheWrongFormAreRefused) {
  struct Case {
    const char* name;
    std::string payload;
    const char* error;  // part of the reason
  };
  const Case cases[] = {
      {"set", "{\"day\": ", "nem érvényes JSON"},
      {"set", "day.on=20", "nem érvényes JSON"},
      {"set", "{\"day\": {\"from\": \"\xc3\x28\"}}", "UTF-8"},
      {"set", "\xed\xa0\x80", "UTF-8"},
      {"set", std::string(1 << 20, ' '), "túl hosszú"},
      {"refresh", std::string(4097, 'x'), "túl hosszú"},
      {"set", "[1, 2]", "JSON-objektum"},
      {"set", "{}", "nem állít be semmit"},
      {"set", R"({"day": {}})", "nem állít be semmit"},
      {"set", R"({"dayy": {"on": 20}})", "ismeretlen mező: dayy"},
      {"set", R"({"day": {"on": 20, "to": "22:00"}})", "ismeretlen mező: day.to"},
      {"set", R"({"day": 20})", "day: JSON-objektum"},
      {"set", R"({"day": {"on": "20.5"}})", "day.on: szám"},
      {"set", R"({"night": {"off": true}})", "night.off: szám"},
      {"set", R"({"day": {"from": 630}})", "day.from: ÓÓ:PP"},
      {"set", R"({"day": {"from": "6.30"}})", "day.from: ÓÓ:PP"},
      {"set", R"({"day": {"from": "106:30"}})", "day.from: ÓÓ:PP"},
      {"day/from/set", "6", "day.from: ÓÓ:PP"},
      {"day/on/set", "húsz", "day.on: szám"},
      {"night/off/set", "\"20\"", "night.off: szám"},
      {"night/on/set", "", "night.on: szám"},
  };
  for (const Case& c : cases) {
    auto parsed = mqtt::parseCommand(c.name, c.payload);
    EXPECT_FALSE(parsed.command) << c.name << " " << c.payload.substr(0, 40);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos)
        << c.name << " " << c.payload.substr(0, 40) << " gave: " << parsed.error;
  }
}

// Well-formed, but the zone editor refuses them, in its own words.
TEST(MqttCommands, TheZoneEditorsRulesDecide) {
  struct Case {
    const char* name;
    const char* payload;
    const char* error;
  };
  const Case cases[] = {
      {"set", R"({"day": {"on": 22.5}})", "nappali zóna: Az alsó határ feljebb van mint a felső határ)"},
      {"set", R"({"day": {"on": 21.5}})", "nappali zóna: Túl közel van egymáshoz az alsó es a felső határ"},
      {"day/from/set", "25:00", "nappali zóna: Hibás az óra beállítás ( 0 - 23 )"},
      {"night/from/set", "21:60", "éjjeli zóna: Hibás az perc beállítás ( 0 - 59 )"},
      {"day/off/set", "99.6", "nappali zóna: Túl magas hőmérséklet. (max. 99.5C°)"},
      {"day/on/set", "-0.5", "nappali zóna: Nem megfelelő alsó határ. (0C° - 99.5C°)"},
      {"day/on/set", "1e300", "nappali zóna: Nem megfelelő alsó határ."},
      {"night/on/set", "18.25", "éjjeli zóna: A homerseklethatar csak .0-ra vagy .5-re vegzodhet !"},
      {"night/on/set", "18.000001", "éjjeli zóna: A homerseklethatar csak .0-ra"},
      {"day/from/set", "21:30", "nappali zóna: A nappali időzóna kezdete túlközel van az az éjszakai"},
      {"set", R"({"night": {"from": "09:30"}})", "éjjeli zóna: Az ejjeli időzóna kezdete túlközel van a"},
      // The day zone is checked first; several problems in one zone: all told.
      {"set", R"({"day": {"on": 99.6}, "night": {"from": "24:00"}})",
       "nappali zóna: Nem megfelelő alsó határ. (0C° - 99.5C°)"},
      {"set", R"({"night": {"from": "24:60"}})", "éjjeli zóna: Hibás az óra beállítás ( 0 - 23 ); Hibás az perc"},
  };
  for (const Case& c : cases) {
    auto parsed = mqtt::parseCommand(c.name, c.payload);
    ASSERT_TRUE(parsed.command) << c.name << " " << c.payload << ": " << parsed.error;
    auto checked = mqtt::checkSettings(*parsed.command, kCurrent);
    EXPECT_FALSE(checked.settings) << c.name << " " << c.payload;
    EXPECT_EQ(checked.error.rfind(c.error, 0), 0u) << c.name << " " << c.payload << " gave: " << checked.error;
  }
}

TEST(MqttCommands, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"Kazánház őű", true},
      {"\xf0\x9f\x94\xa5", true},
      {"\x80", false},
      {"\xc3", false},
      {"\xc0\xaf", false},
      {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf8\x88\x80\x80\x80", false},
      {"a\xc3(b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mqtt::validUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
