/*
 * Tests the rules a zone's start and two temperatures must meet, from the typed texts to the error
 * bits, the resulting record and the message shown. Most tests build a dialog record with form and
 * pass it to validateZone together with the settings that supply the other zone's start. calcData1
 * and calcData2 are tested apart, because they work on the global stp and Zona. The last test
 * applies the rules to complete stored settings, where a single zone and error is reported.
 */
#include "settings/validation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "settings/encoding.h"
#include "settings/number_reading.h"
#include "settings/store.h"

namespace {

using namespace settings;

// Takes the array by reference so that sizeof gives the field's seven bytes and not a pointer's
// size. Longer texts are cut to six characters to leave room for the NUL, so a case in the tables
// must not rely on a seventh.
void putField(char (&field)[hDialogData::fieldSize], const std::string& text) {
  std::memset(field, ' ', sizeof field);
  const std::size_t n = std::min(text.size(), sizeof field - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

hDialogData form(const std::string& time, const std::string& tmin, const std::string& tmax) {
  // Starts uninitialised; putField writes every byte of the three fields.
  hDialogData d;
  putField(d.Time, time);
  putField(d.Tmin, tmin);
  putField(d.Tmax, tmax);
  return d;
}

// Settings with the given zone starts (plain hours and minutes) and the default temperatures.
sets withStarts(int dayHour, int dayMin, int nightHour, int nightMin) {
  // Only the starts are replaced, and they are stored as BCD: hour 22 becomes 0x22.
  sets s = settings::defaults;
  s.day_hour = hex(static_cast<unsigned char>(dayHour));
  s.day_min = hex(static_cast<unsigned char>(dayMin));
  s.night_hour = hex(static_cast<unsigned char>(nightHour));
  s.night_min = hex(static_cast<unsigned char>(nightMin));
  return s;
}

// The other zone starts far from the one edited: night at 22:00, day at 06:00.
const sets kFar = withStarts(6, 0, 22, 0);

// Returns the error bits alone and drops the record. Unless a test passes other settings, the
// starts in kFar keep the one-hour test out of the result for ordinary times.
int check(Zone zone, const hDialogData& d, const sets& current = kFar) {
  set result{0xEE, 0xEE, 0xEE, 0xEE};
  return validateZone(zone, d, current, result);
}

// The expected values fit a comparison of the starts as numbers, hour * 100 + minute. An edited
// day start is measured against the night start less 100, an edited night start against the day
// start plus 100, and a difference below 59 is refused. For night 22:00 the mark is 2100: 20:42 is
// 2042, 58 away and refused, while 20:41 is 59 away and passes. The numbers are not minutes, so
// 6:00 and 6:30 pass for the night zone: 700 - 630 = 70.
TEST(OneHourTest, WorkedExamples) {
  struct Case {
    Zone zone;
    const char* day;
    const char* night;
    int expected;
  };
  const std::vector<Case> cases = {
      {Zone::Day, "06:00", "22:00", 0},
      {Zone::Day, "21:30", "22:00", hiba_nagyej},
      {Zone::Day, "21:00", "22:00", hiba_nagyej},
      {Zone::Day, "20:45", "22:00", hiba_nagyej},
      {Zone::Day, "20:41", "22:00", 0},
      {Zone::Day, "20:42", "22:00", hiba_nagyej},
      {Zone::Day, "21:58", "22:00", hiba_nagyej},
      {Zone::Day, "21:59", "22:00", 0},
      {Zone::Day, "22:00", "22:00", 0},
      {Zone::Day, "23:50", "00:30", 0},
      {Zone::Day, "00:30", "01:00", hiba_nagyej},
      {Zone::Night, "06:00", "22:00", 0},
      {Zone::Night, "21:30", "22:00", hiba_kisej},
      {Zone::Night, "06:00", "06:30", 0},
      {Zone::Night, "06:00", "06:42", hiba_kisej},
      {Zone::Night, "06:00", "07:00", hiba_kisej},
      {Zone::Night, "06:00", "07:59", 0},
      {Zone::Night, "22:00", "23:00", hiba_kisej},
      {Zone::Night, "23:50", "00:30", 0},
      {Zone::Night, "23:30", "24:30", hiba_ora},
  };
  for (const auto& c : cases) {
    // The edited zone's start comes from the text, the other zone's from the settings.
    const char* edited = c.zone == Zone::Day ? c.day : c.night;
    const auto other = readStartTime(c.zone == Zone::Day ? c.night : c.day);
    // The edited zone's own stored start is set to 0:00 and has no part in the expected results;
    // only the other zone's start matters.
    const sets current =
        c.zone == Zone::Day ? withStarts(0, 0, other.hour, other.minute) : withStarts(other.hour, other.minute, 0, 0);
    EXPECT_EQ(check(c.zone, form(edited, "20", "22"), current), c.expected)
        << (c.zone == Zone::Day ? "day " : "night ") << c.day << " / " << c.night;
  }
}

TEST(OneHourTest, StoredNightStartThatIsNoValidTimeIsFoldedBack) {
  // Night start 0x25:0x00 gives R = 2400 - 2359 = 41: day starts up to 0:59 are closer
  // than 59 to it, from 1:00 on they are not.
  sets current = kFar;
  // Written as a raw BCD byte: it reads as 25, so the mark is 2500 - 100 = 2400, above 2359, and
  // gets folded to 41. 0:59 is then 59 - 41 = 18 away and refused, 1:00 is 100 - 41 = 59 away and
  // accepted.
  current.night_hour = 0x25;
  struct Case {
    const char* day;
    int expected;
  };
  const Case cases[] = {
      {"0:00", hiba_nagyej}, {"0:30", hiba_nagyej}, {"0:58", hiba_nagyej},
      {"0:59", hiba_nagyej}, {"1:00", 0},           {"1:40", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(check(Zone::Day, form(c.day, "20", "22"), current), c.expected) << c.day;
}

// Time and temperature errors are joined as bits, with one exception: a temperature that is not on
// a half degree yields hiba_rossztiz alone. The temperature errors exclude one another in these
// cases. With 20 and -0.5 the lower limit is also above the upper, yet only hiba_max is set. A
// start outside the clock still goes through the one-hour test: night 6:60 counts as 660, 40 away
// from 700, and gets both bits.
TEST(Validation, TemperaturesAndStartTimes) {
  struct Case {
    Zone zone;
    const char* time;
    const char* tmin;
    const char* tmax;
    int expected;
  };
  const std::vector<Case> cases = {
      {Zone::Day, "6:00", "20", "22", 0},
      {Zone::Day, "6:00", "21.3", "22", hiba_rossztiz},
      {Zone::Day, "6:00", "20", "21.3", hiba_rossztiz},
      {Zone::Day, "25:00", "21.3", "22", hiba_rossztiz},  // the time bits are dropped
      {Zone::Day, "21:30", "21.3", "22", hiba_rossztiz},
      {Zone::Day, "6:00", "99.6", "99.5", hiba_min},  // range test, not the tenths test
      {Zone::Day, "6:00", "-0.5", "22", hiba_min},
      {Zone::Day, "6:00", "20", "99.6", hiba_max},
      {Zone::Day, "6:00", "20", "-0.5", hiba_max},
      {Zone::Day, "6:00", "120", "22", hiba_min},
      {Zone::Day, "6:00", "21.5", "22", hiba_kozel},
      {Zone::Day, "6:00", "21", "22", 0},
      {Zone::Day, "6:00", "22", "22", hiba_kozel},
      {Zone::Day, "6:00", "23", "21", hiba_hatar},
      {Zone::Day, "25:00", "20", "22", hiba_ora},
      {Zone::Day, "24:00", "20", "22", hiba_ora},
      {Zone::Day, "-1:00", "20", "22", hiba_ora},
      {Zone::Day, "7:60", "20", "22", hiba_perc},
      {Zone::Day, "7:-1", "20", "22", hiba_perc},
      {Zone::Day, "25:61", "20", "22", hiba_ora | hiba_perc},
      {Zone::Day, "25:00", "120", "22", hiba_ora | hiba_min},
      {Zone::Day, "21:30", "23", "21", hiba_nagyej | hiba_hatar},
      {Zone::Day, "21:30", "20", "20.5", hiba_nagyej | hiba_kozel},
      {Zone::Day, "25:61", "20", "-1", hiba_ora | hiba_perc | hiba_max},
      {Zone::Night, "7:00", "20", "22", hiba_kisej},
      {Zone::Night, "6:60", "20", "20.5", hiba_kisej | hiba_perc | hiba_kozel},
      {Zone::Day, "99999", "20", "22", hiba_ora},
      {Zone::Day, "6:00", "1e999", "22", hiba_min},
      {Zone::Day, "6:00", "-1e999", "22", hiba_min},
      {Zone::Day, "6:00", "20", "1e39", hiba_max},
      {Zone::Day, "6:00", "0.25", "22", hiba_rossztiz},
      {Zone::Day, "6:00", "0.05", "22", 0},  // tenfold 0.5 truncates to 0: passes as 0.0
      {Zone::Day, "6:00", "0.15", "22", hiba_rossztiz},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check(c.zone, form(c.time, c.tmin, c.tmax)), c.expected) << c.time << " | " << c.tmin << " | " << c.tmax;
}

// The record holds hour and minute as plain numbers, not BCD, and temperatures as twice the
// degrees plus 40: 22 becomes 84. Tenths are cut off before the half-degree test, which is why
// 21.55 passes as 21.5.
TEST(Validation, AcceptedZonesGiveTheirRecord) {
  struct Case {
    const char* time;
    const char* tmin;
    const char* tmax;
    set record;
  };
  const std::vector<Case> cases = {
      {"6:00", "20", "22", {6, 0, 80, 84}},
      {" 6:30", " 20.0", " 22.0", {6, 30, 80, 84}},
      {"7", "20", "22", {7, 0, 80, 84}},
      {"7:", "20", "22", {7, 0, 80, 84}},
      {"7.30", "20", "22", {7, 0, 80, 84}},
      {"6:00", "21.55", "23", {6, 0, 83, 86}},  // 21.5499992 -> 215, 83.0999985 -> 83
      {"6:00", "21,5", "23", {6, 0, 82, 86}},   // no decimal comma: 21.0
      {"6:00", "", "23", {6, 0, 40, 86}},       // an empty field reads as 0.0
      {"6:00", "abc", "nan", {6, 0, 40, 40}},   // no number is 0.0; equal bytes, checked below
      {"6:00", "0x10", "23", {6, 0, 40, 86}},
      {"6:00", "98.5", "99.5", {6, 0, 237, 239}},
      {"6:00", "0", "1", {6, 0, 40, 42}},
      {"0:00", "0.0", "99.5", {0, 0, 40, 239}},
      {"23:59", "-0", "1e1", {23, 59, 40, 60}},
  };
  for (const auto& c : cases) {
    set result{};
    const int error = validateZone(Zone::Day, form(c.time, c.tmin, c.tmax), kFar, result);
    // Equal limits are refused as too close, but the record is filled all the same, so its four
    // values are compared in this case too.
    const bool equalTemperatures = c.record.min == c.record.max;
    EXPECT_EQ(error, equalTemperatures ? hiba_kozel : 0) << c.time << " | " << c.tmin << " | " << c.tmax;
    EXPECT_EQ(result.ora, c.record.ora) << c.time;
    EXPECT_EQ(result.perc, c.record.perc) << c.time;
    EXPECT_EQ(result.min, c.record.min) << c.tmin;
    EXPECT_EQ(result.max, c.record.max) << c.tmax;
  }
}

// Runs from 0.0 to 99.5 in half degrees: half = 43 gives the text "21.5" and the byte 83.
TEST(Validation, EveryHalfDegreeIsAcceptedAndEncoded) {
  for (int half = 0; half <= 199; ++half) {
    const std::string text = std::to_string(half / 2) + (half % 2 ? ".5" : ".0");
    set result{};
    // The upper limit stays at 99.5, so the last two steps, 99.0 and 99.5, are less than a degree
    // below it. Their hiba_kozel is expected and masked out; any other bit fails the test.
    ASSERT_EQ(validateZone(Zone::Day, form("6:00", text, "99.5"), kFar, result) & ~hiba_kozel, 0) << text;
    EXPECT_EQ(result.min, half + 40) << text;
  }
}

TEST(Validation, UnreadableStartHourIsAnHourErrorOnly) {
  // Night start 01:00: a start taken as 0:00 would also fail the one-hour test.
  const sets nightAtOne = withStarts(6, 0, 1, 0);
  const sets dayAtMidnight = withStarts(23, 30, 22, 0);
  for (const char* time : {"", "   ", "ab", "x7:00", ":30", "-", "+"}) {
    // The 0xEE filling shows that the zeros expected below were written by validateZone and were
    // not there before.
    set result{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(validateZone(Zone::Day, form(time, "20", "22"), nightAtOne, result), hiba_ora) << time;
    EXPECT_EQ(result.ora, 0) << time;
    EXPECT_EQ(result.perc, 0) << time;
    EXPECT_EQ(validateZone(Zone::Night, form(time, "20", "22"), dayAtMidnight, result), hiba_ora) << time;
    // The half-degree error replaces the hour error too, whereas a range error is added to it, as
    // the next check shows.
    EXPECT_EQ(check(Zone::Day, form(time, "21.3", "22"), nightAtOne), hiba_rossztiz) << time;
    EXPECT_EQ(check(Zone::Day, form(time, "120", "22"), nightAtOne), hiba_ora | hiba_min) << time;
  }
}

// Copying seven characters leaves out the literal's NUL, so each field is full to its last byte. A
// reader that looked for a NUL would run on past the field.
TEST(Validation, FieldsWithoutNulAreReadWithinTheirSevenBytes) {
  hDialogData d;
  std::memcpy(d.Time, "6:00000", 7);
  std::memcpy(d.Tmin, "20.0000", 7);
  std::memcpy(d.Tmax, "22.0000", 7);
  set result{};
  EXPECT_EQ(validateZone(Zone::Day, d, kFar, result), 0);
  EXPECT_EQ(result.perc, 0);  // "00000" is 0
  EXPECT_EQ(result.max, 84);
}

// The working settings are global and outlive the test, so they are set first and put back at the
// end. The checks in between are EXPECTs, which do not leave the function, so a failure still
// reaches the last line.
TEST(CalcData, ChecksAgainstTheWorkingSettingsAndFillsZona) {
  *stp = withStarts(6, 0, 22, 0);
  const hDialogData day = form("21:30", "20", "22");
  EXPECT_EQ(calcData1(&day), hiba_nagyej);
  // Zona is filled even when the zone is refused, so its contents alone do not show that the input
  // was accepted; the returned bits do.
  EXPECT_EQ(Zona->ora, 21);
  EXPECT_EQ(Zona->perc, 30);
  const hDialogData night = form("7:00", "18", "20.5");
  EXPECT_EQ(calcData2(&night), hiba_kisej);
  EXPECT_EQ(Zona->ora, 7);
  EXPECT_EQ(Zona->min, 76);
  EXPECT_EQ(Zona->max, 81);
  const hDialogData ok = form("5:00", "18", "20");
  EXPECT_EQ(calcData2(&ok), 0);
  EXPECT_EQ(Zona->ora, 5);
  *stp = settings::defaults;
}

// Builds a message from its lines: each starts with the character 3, which Turbo Vision's static
// text takes as the mark for centring, and a newline stands between lines but not after the last.
std::string lines(std::initializer_list<const char*> cpLines) {
  std::string out;
  for (const char* line : cpLines) {
    if (!out.empty()) out += '\n';
    out += '\x03';
    out += line;
  }
  return out;
}

TEST(Messages, NineTextsInTheCodePage) {
  // The first text is spelled out in full, so a mistake in the lines helper cannot hide behind its
  // own output.
  EXPECT_EQ(mBhiba()[0],
            "\x03"
            "Nem megfelel\x93 als\xA2 hat\xA0r.\n"
            "\x03"
            "(0C\xF8 - 99.5C\xF8)");
  // The order matters, since a message is found by the number of its error bit. A \x escape takes
  // in all hexadecimal digits that follow, so a letter from a to f or a digit right after one
  // needs a split literal.
  const std::vector<std::string> expected = {
      lines({"Nem megfelel\x93 als\xA2 hat\xA0r.", "(0C\xF8 - 99.5C\xF8)"}),
      lines({"T\xA3l magas h\x93m\x82rs\x82klet.", "(max. 99.5C\xF8)"}),
      lines({"Az als\xA2 hat\xA0r feljebb van mint a fels\x93 hat\xA0r)"}),
      lines({"T\xA3l k\x94zel van egym\xA0shoz ", "az als\xA2 es a fels\x93 hat\xA0r"}),
      lines({"Hib\xA0s az \xA2ra be\xA0ll\xA1t\xA0s", " ( 0 - 23 )"}),
      lines({"Hib\xA0s az perc be\xA0ll\xA1t\xA0s", " ( 0 - 59 )"}),
      lines({"A nappali id\x93z\xA2na kezdete t\xA3lk\x94zel van az", "az \x82jszakai id\x93z\xA2na kezdet\x82hez",
             "min. 1 \xA2ra k\x81l\x94nbs\x82g kell!"}),
      lines({"Az ejjeli id\x93z\xA2na kezdete t\xA3lk\x94zel van a", "nappali id\x93z\xA2na kezdet\x82hez",
             "min. 1 \xA2ra k\x81l\x94nbs\x82g kell!"}),
      lines({"A homerseklethatar csak .0-ra vagy .5-re vegzodhet !"}),
  };
  // Has to stop the test on a difference, because the loop indexes both lists by the same number.
  ASSERT_EQ(mBhiba().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(mBhiba()[i], expected[i]) << i;
}

TEST(Messages, OnlyASingleBitHasAText) {
  // Compares addresses: the result points into the table itself and is not a copy.
  for (int bit = 0; bit < 9; ++bit) EXPECT_EQ(zoneErrorMessage(1 << bit), &mBhiba()[static_cast<size_t>(bit)]) << bit;
  // Combined bits such as 3 = 1 + 2 or 257 = 256 + 1 have no text, nor has 512, which lies beyond
  // the ninth bit. A caller must therefore expect a null pointer for a real error as well as for
  // 0.
  for (int error : {0, 3, 17, 48, 80, 24, 257, 512, -1}) EXPECT_EQ(zoneErrorMessage(error), nullptr) << error;
}

}  // namespace

// Only the first problem is reported: the start comes before the temperatures, and the hour before
// the minute. BCD digits need a test of their own, since 0x1A would read as 1 * 10 + 10 = 20, a
// valid hour. With starts of 21:00 and 22:00 the day zone is the one named.
TEST(WholeSettings, WhatTheEditorCouldNotHaveLeftIsNamed) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;  // day start, night start, day on/off, night on/off
    std::optional<Zone> zone;          // none: the editor could have left it so
    int error;
  };
  const Case cases[] = {
      {"defaults", {0x06, 0x00, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C}, std::nullopt, 0},
      {"extremes", {0x00, 0x00, 0x12, 0x00, 40, 42, 237, 239}, std::nullopt, 0},
      {"hour 25", {0x25, 0x00, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C}, Zone::Day, hiba_ora},
      {"hour 24", {0x06, 0x00, 0x24, 0x00, 0x50, 0x54, 0x48, 0x4C}, Zone::Night, hiba_ora},
      {"minute 61", {0x06, 0x61, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C}, Zone::Day, hiba_perc},
      {"hour no BCD", {0x1A, 0x00, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C}, Zone::Day, hiba_ora},
      {"minute no BCD", {0x06, 0x00, 0x22, 0x0F, 0x50, 0x54, 0x48, 0x4C}, Zone::Night, hiba_perc},
      {"both wrong", {0xFF, 0xFF, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C}, Zone::Day, hiba_ora},
      {"starts an hour apart", {0x21, 0x00, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C}, Zone::Day, hiba_nagyej},
      {"on below 0 C", {0x06, 0x00, 0x22, 0x00, 39, 0x54, 0x48, 0x4C}, Zone::Day, hiba_min},
      {"off above 99.5 C", {0x06, 0x00, 0x22, 0x00, 0x50, 0x54, 0x48, 240}, Zone::Night, hiba_max},
      {"on above off", {0x06, 0x00, 0x22, 0x00, 0x56, 0x54, 0x48, 0x4C}, Zone::Day, hiba_hatar},
      {"half a degree apart", {0x06, 0x00, 0x22, 0x00, 0x50, 0x54, 0x48, 0x49}, Zone::Night, hiba_kozel},
      {"the start before the temperature", {0x25, 0x00, 0x22, 0x00, 0x56, 0x54, 0x48, 0x4C}, Zone::Day, hiba_ora},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sets s;
    // Copies sizeof s bytes whatever the row's length, so each row has to supply a full record in
    // the order of its fields.
    std::memcpy(&s, c.bytes.data(), sizeof s);
    const std::optional<Refusal> r = refusedByEditor(s);
    // Stops here on a mismatch, because the lines below read both optionals and one of them would
    // be empty.
    ASSERT_EQ(r.has_value(), c.zone.has_value());
    if (!r) continue;
    EXPECT_EQ(r->zone, *c.zone);
    EXPECT_EQ(r->error, c.error);
  }
}
