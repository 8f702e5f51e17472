/*
 * Follows command payloads along the path a command takes: a parse that judges only the form, then
 * a check of the parsed change against the current settings by the zone editor's rules. Accepted
 * payloads are traced to the exact bytes for upload, malformed ones must fail in the parse, and
 * well-formed ones that break a zone rule must pass the parse and fail in the check. Each check
 * starts from the same constant settings, so no case depends on an earlier one. The UTF-8
 * validator is tested on its own, apart from that path.
 */
#include "service/command_body.h"

#include <gtest/gtest.h>

#include <cstring>

#include "report/readings.h"
#include "settings/store.h"

namespace {

using service::ZoneField;

// Day from 8:00 at 20.0..22.0, night from 22:00 at 18.0..20.0.
constexpr sets kCurrent = settings::defaults;

// Dumps the struct's memory as it lies, so the expected strings follow its layout: day start,
// night start, day on, day off, night on, night off. Reordering or padding sets would break them.
std::string hex(const sets& s) { return report::hexBytes(reinterpret_cast<const uint8_t*>(&s), sizeof s); }

// A body for one field (a bare value) or, without a field, a settings object.
service::ParsedChange parse(std::optional<ZoneField> field, std::string_view body) {
  // The field decides how the text is read: 05:45 without quotes is a good value for DayFrom,
  // while a body without a field has to be a JSON object.
  return field ? service::parseFieldValue(*field, body) : service::parseSettingsBody(body);
}

// Accepted commands, checked against the current settings: the bytes that go up.
TEST(CommandBody, AcceptedCommandsGiveTheSettingsToUpload) {
  struct Case {
    std::optional<ZoneField> field;
    const char* payload;
    const char* bytes;  // the settings to upload
  };
  // Times are stored as decimal digits in hex, so 06:30 becomes 06 30. A temperature is stored as
  // 40 plus twice the degrees: 19.5 gives 79, or 4F, 0 gives 28 and 99.5 gives EF. Fields a
  // payload leaves out keep their current bytes, 08 00 22 00 50 54 4C 50.
  const Case cases[] = {
      {std::nullopt, R"({"day": {"from": "06:30", "on": 20.5, "off": 22}})", "06 30 22 00 51 54 4C 50"},
      {std::nullopt, R"({"night": {"from": "21:15"}, "day": {"off": 23.5}})", "08 00 21 15 50 57 4C 50"},
      {std::nullopt, R"({"day": {"from": "7:05"}})", "07 05 22 00 50 54 4C 50"},
      // Both starts move: each zone is checked against the other's new start.
      {std::nullopt, R"({"day": {"from": "22:00"}, "night": {"from": "08:00"}})", "22 00 08 00 50 54 4C 50"},
      {ZoneField::DayFrom, "05:45", "05 45 22 00 50 54 4C 50"},
      {ZoneField::DayFrom, "\"05:45\"\n", "05 45 22 00 50 54 4C 50"},
      {ZoneField::DayOn, "19.5", "08 00 22 00 4F 54 4C 50"},
      {ZoneField::DayOff, " 25 ", "08 00 22 00 50 5A 4C 50"},
      {ZoneField::NightFrom, "23:00", "08 00 23 00 50 54 4C 50"},
      {ZoneField::NightOn, "0", "08 00 22 00 50 54 28 50"},
      {ZoneField::NightOff, "99.5", "08 00 22 00 50 54 4C EF"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.field, c.payload);
    // ASSERT rather than EXPECT, because the change is dereferenced next; a failure here ends the
    // whole test, not just this row.
    ASSERT_TRUE(parsed.change) << c.payload << ": " << parsed.error;
    auto checked = service::checkChange(*parsed.change, kCurrent);
    ASSERT_TRUE(checked.settings) << c.payload << ": " << checked.error;
    EXPECT_EQ(hex(*checked.settings), c.bytes) << c.payload;
  }
}

// Refused on arrival, for their form: nothing reaches the device.
TEST(CommandBody, PayloadsOfTheWrongFormAreRefused) {
  struct Case {
    std::optional<ZoneField> field;
    // A std::string, not a char pointer, because some payloads contain NUL bytes and are built
    // with an explicit length that a pointer would lose.
    std::string payload;
    const char* error;  // part of the reason
  };
  // The length rows lie past the limits: 4097 digits for a single value, a megabyte of blanks for
  // an object. Nested fields are named by their path, as in day.to, and a bare value gets the same
  // name as the field would have inside an object.
  const Case cases[] = {
      {std::nullopt, "{\"day\": ", "nem érvényes JSON"},
      {std::nullopt, "day.on=20", "nem érvényes JSON"},
      {std::nullopt, "{\"day\": {\"from\": \"\xc3\x28\"}}", "UTF-8"},
      {std::nullopt, "\xed\xa0\x80", "UTF-8"},
      {std::nullopt, std::string(1 << 20, ' '), "túl hosszú"},
      {ZoneField::DayOn, std::string(4097, '1'), "túl hosszú"},
      {std::nullopt, "[1, 2]", "JSON-objektum"},
      {std::nullopt, "{}", "nem állít be semmit"},
      {std::nullopt, R"({"day": {}})", "nem állít be semmit"},
      {std::nullopt, R"({"dayy": {"on": 20}})", "ismeretlen mező: dayy"},
      {std::nullopt, R"({"day": {"on": 20, "to": "22:00"}})", "ismeretlen mező: day.to"},
      {std::nullopt, R"({"day": 20})", "day: JSON-objektum"},
      {std::nullopt, R"({"day": {"on": "20.5"}})", "day.on: szám"},
      {std::nullopt, R"({"night": {"off": true}})", "night.off: szám"},
      {std::nullopt, R"({"day": {"from": 630}})", "day.from: ÓÓ:PP"},
      {std::nullopt, R"({"day": {"from": "6.30"}})", "day.from: ÓÓ:PP"},
      {std::nullopt, R"({"day": {"from": "106:30"}})", "day.from: ÓÓ:PP"},
      {ZoneField::DayFrom, "6", "day.from: ÓÓ:PP"},
      {ZoneField::DayOn, "húsz", "day.on: szám"},
      {ZoneField::NightOff, "\"20\"", "night.off: szám"},
      {ZoneField::NightOn, "", "night.on: szám"},
      // The JSON reader stops at a NUL byte: what follows must not ride along unread.
      {std::nullopt, std::string("{\"day\": {\"on\": 20}}\0junk", 24), "NUL"},
      {ZoneField::DayOn, std::string("19.5\0}", 6), "NUL"},
      {ZoneField::DayFrom, std::string("05:45\0", 6), "NUL"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.field, c.payload);
    // Only the start of the payload is printed, which keeps the megabyte row out of a failure
    // message.
    EXPECT_FALSE(parsed.change) << c.payload.substr(0, 40);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.payload.substr(0, 40) << " gave: " << parsed.error;
  }
}

// Well-formed, but the zone editor refuses them, in its own words.
TEST(CommandBody, TheZoneEditorsRulesDecide) {
  struct Case {
    std::optional<ZoneField> field;
    const char* payload;
    const char* error;
  };
  // Limits are tested against the current settings: 22.5 alone as day.on lies above the current
  // switch-off of 22.0, and 21.5 is only half a degree below it. For the starts, 21:30 is 30
  // minutes from the night's 22:00 and 09:30 is 90 minutes from the day's 08:00; both are too
  // close.
  const Case cases[] = {
      {std::nullopt, R"({"day": {"on": 22.5}})", "nappali zóna: Az alsó határ feljebb van mint a felső határ)"},
      {std::nullopt, R"({"day": {"on": 21.5}})", "nappali zóna: Túl közel van egymáshoz az alsó es a felső határ"},
      {ZoneField::DayFrom, "25:00", "nappali zóna: Hibás az óra beállítás ( 0 - 23 )"},
      {ZoneField::NightFrom, "21:60", "éjjeli zóna: Hibás az perc beállítás ( 0 - 59 )"},
      {ZoneField::DayOff, "99.6", "nappali zóna: Túl magas hőmérséklet. (max. 99.5C°)"},
      {ZoneField::DayOn, "-0.5", "nappali zóna: Nem megfelelő alsó határ. (0C° - 99.5C°)"},
      {ZoneField::DayOn, "1e300", "nappali zóna: Nem megfelelő alsó határ."},
      // Numbers too long for the editor's line are refused as out of range, never clamped.
      {ZoneField::DayOff, "123456789", "nappali zóna: Túl magas hőmérséklet. (max. 99.5C°)"},
      {std::nullopt, R"({"night": {"off": 123456789}})", "éjjeli zóna: Túl magas hőmérséklet."},
      {ZoneField::DayOn, "-123456789", "nappali zóna: Nem megfelelő alsó határ."},
      {ZoneField::NightOn, "18.25", "éjjeli zóna: A homerseklethatar csak .0-ra vagy .5-re vegzodhet !"},
      {ZoneField::NightOn, "18.000001", "éjjeli zóna: A homerseklethatar csak .0-ra"},
      {ZoneField::DayFrom, "21:30", "nappali zóna: A nappali időzóna kezdete túlközel van az az éjszakai"},
      {std::nullopt, R"({"night": {"from": "09:30"}})", "éjjeli zóna: Az ejjeli időzóna kezdete túlközel van a"},
      // The day zone is checked first; several problems in one zone: all told.
      {std::nullopt, R"({"day": {"on": 99.6}, "night": {"from": "24:00"}})",
       "nappali zóna: Nem megfelelő alsó határ. (0C° - 99.5C°)"},
      {std::nullopt, R"({"night": {"from": "24:60"}})",
       "éjjeli zóna: Hibás az óra beállítás ( 0 - 23 ); Hibás az perc"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.field, c.payload);
    // Values such as 25:00 or 1e300 have to survive the parse; otherwise the refusal would not
    // come from the editor's rules.
    ASSERT_TRUE(parsed.change) << c.payload << ": " << parsed.error;
    auto checked = service::checkChange(*parsed.change, kCurrent);
    EXPECT_FALSE(checked.settings) << c.payload;
    // rfind with position 0 matches only at the start, so the zone's name must come first while
    // the rest of a long message may be left out of the table.
    EXPECT_EQ(checked.error.rfind(c.error, 0), 0u) << c.payload << " gave: " << checked.error;
  }
}

TEST(CommandBody, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Refused are a lone continuation byte, a sequence cut short, overlong forms (C0 AF and E0 80 AF
  // both spell a slash), a surrogate, a code point above U+10FFFF, a five-byte form and a lead
  // byte followed by a plain character.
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
  for (const Case& c : cases) EXPECT_EQ(service::validUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
