/*
 * Turns a zone's three texts into a `set` record plus error bits, and moves an accepted record
 * into the settings. validateZone tests the start time first, then the switch-on and the
 * switch-off temperature, and returns at the first unreadable or unacceptable temperature.
 * calcData1 and calcData2 share *Zona, so each call overwrites the previous result, and applyZone
 * belongs after a 0 and before the next call. refusedByEditor puts a whole image through the same
 * check with a local record and leaves *Zona alone.
 */
#include "settings/validation.h"

#include <bit>
#include <cstdlib>

#include "settings/encoding.h"
#include "settings/message_text.h"
#include "settings/number_reading.h"
#include "settings/store.h"

namespace settings {
namespace {

enum class TemperatureCheck { Ok, OutOfRange, BadTenths };

// The reading is reduced to single precision and T x 10 and 2 x (T + 20) are formed
// and truncated in float. Only after the range test, so both conversions are in range.
TemperatureCheck readTemperature(const char* field, unsigned char& byte) {
  const float t = readFloat(fieldText(field, hDialogData::fieldSize));
  if (!(t >= 0.0f && t <= 99.5f)) return TemperatureCheck::OutOfRange;
  const float tenfold = t * 10.0f;
  // Truncation looks at the first decimal alone: 21.3 gives 213, remainder 3, and is refused;
  // 21.55 gives 215 and passes, and is then stored as 83, which is 21.5.
  if (static_cast<int>(tenfold) % 5 != 0) return TemperatureCheck::BadTenths;
  const float encoded = 2.0f * (t + 20.0f);
  // The largest accepted reading, 99.5, gives 239, so the value fits a byte.
  byte = static_cast<unsigned char>(static_cast<int>(encoded));
  return TemperatureCheck::Ok;
}

// Start values are hour x 100 + minute. The other zone's start moved by an hour is the
// reference; closer than 59 units fails. Every operand is a byte, so the sums stay far
// inside the 16-bit range.
int oneHourTest(Zone zone, const set& start, const sets& current) {
  int v = start.ora * 100 + start.perc;
  if (zone == Zone::Day) {
    int r = (dec(current.night_hour) - 1) * 100 + dec(current.night_min);
    if (r > 2359) r -= 2359;
    return std::abs(v - r) < 59 ? hiba_nagyej : 0;
  }
  if (v > 2359) v = -2359;
  const int r = (dec(current.day_hour) + 1) * 100 + dec(current.day_min);
  return std::abs(v - r) < 59 ? hiba_kisej : 0;
}

}  // namespace

int validateZone(Zone zone, const hDialogData& data, const sets& current, set& result) {
  int error = 0;

  const StartTime start = readStartTime(fieldText(data.Time, hDialogData::fieldSize));
  // The bytes keep the low 8 bits, so the range tests below use the full readings: an hour of 256
  // would be 0 here and pass.
  result.ora = static_cast<unsigned char>(start.hour & 0xFF);
  result.perc = static_cast<unsigned char>(start.minute & 0xFF);
  if (!start.hourRead || start.hour < 0 || start.hour > 23) error |= hiba_ora;
  if (start.minute < 0 || start.minute > 59) error |= hiba_perc;
  if (start.hourRead) error |= oneHourTest(zone, result, current);

  switch (readTemperature(data.Tmin, result.min)) {
    case TemperatureCheck::OutOfRange: return error | hiba_min;
    // Replaces the bits gathered so far instead of joining them: hour 25 with 20.3 returns 256,
    // not 272.
    case TemperatureCheck::BadTenths: return hiba_rossztiz;
    case TemperatureCheck::Ok: break;
  }
  switch (readTemperature(data.Tmax, result.max)) {
    case TemperatureCheck::OutOfRange: return error | hiba_max;
    case TemperatureCheck::BadTenths: return hiba_rossztiz;
    case TemperatureCheck::Ok: break;
  }
  // The bytes rise with the temperature in steps of half a degree, so they compare directly: 20.0
  // and 20.5 are 80 and 81, too close; 20.0 and 21.0 are 80 and 82 and pass.
  if (result.min > result.max) return error | hiba_hatar;
  if (result.max - result.min < 2) error |= hiba_kozel;
  return error;
}

// Leaves the other zone's four bytes untouched. hex is exact here because a validated hour and
// minute are below 100: 22 becomes 0x22.
void applyZone(Zone zone, const set& z, sets& s) {
  if (zone == Zone::Day) {
    s.day_hour = hex(z.ora);
    s.day_min = hex(z.perc);
    s.be_1 = z.min;
    s.ki_1 = z.max;
  } else {
    s.night_hour = hex(z.ora);
    s.night_min = hex(z.perc);
    s.be_2 = z.min;
    s.ki_2 = z.max;
  }
}

int calcData1(const hDialogData* data) { return validateZone(Zone::Day, *data, *stp, *Zona); }

int calcData2(const hDialogData* data) { return validateZone(Zone::Night, *data, *stp, *Zona); }

// Built on the first call and kept. The order of the texts must follow the error bits, since
// zoneErrorMessage uses the bit number as index.
const std::array<std::string, 9>& mBhiba() {
  static const std::array<std::string, 9> texts = {
      centredText({"Nem megfelelő alsó határ.", "(0C° - 99.5C°)"}),
      centredText({"Túl magas hőmérséklet.", "(max. 99.5C°)"}),
      centredText({"Az alsó határ feljebb van mint a felső határ)"}),
      centredText({"Túl közel van egymáshoz ", "az alsó es a felső határ"}),
      centredText({"Hibás az óra beállítás", " ( 0 - 23 )"}),
      centredText({"Hibás az perc beállítás", " ( 0 - 59 )"}),
      centredText({"A nappali időzóna kezdete túlközel van az", "az éjszakai időzóna kezdetéhez",
                   "min. 1 óra különbség kell!"}),
      centredText(
          {"Az ejjeli időzóna kezdete túlközel van a", "nappali időzóna kezdetéhez", "min. 1 óra különbség kell!"}),
      centredText({"A homerseklethatar csak .0-ra vagy .5-re vegzodhet !"}),
  };
  return texts;
}

const std::string* zoneErrorMessage(int error) {
  // The upper bound keeps the index inside the nine texts. 64 gives index 6; 48, hour and minute
  // together, has two bits and gives null.
  if (error <= 0 || error > hiba_rossztiz || !std::has_single_bit(static_cast<unsigned>(error))) return nullptr;
  return &mBhiba()[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(error)))];
}

std::optional<Refusal> refusedByEditor(const sets& s) {
  auto isBcd = [](unsigned char b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
  for (Zone zone : {Zone::Day, Zone::Night}) {
    const bool day = zone == Zone::Day;
    int error = 0;
    // Tested on the bytes because the text would hide it: a minute of 0x1A prints as "1a", which
    // reads as 1 and would pass.
    if (!isBcd(day ? s.day_hour : s.night_hour)) error |= hiba_ora;
    if (!isBcd(day ? s.day_min : s.night_min)) error |= hiba_perc;
    if (error == 0) {
      set result{};
      // Temperature bytes below 40 or above 239 fail here, as their texts are negative or at least
      // 100.0.
      error = validateZone(zone, zoneForm(s, day), s, result);
    }
    // The order of this list decides which of several errors is reported.
    for (int bit :
         {hiba_ora, hiba_perc, hiba_nagyej, hiba_kisej, hiba_min, hiba_max, hiba_hatar, hiba_kozel, hiba_rossztiz})
      if (error & bit) return Refusal{zone, bit};
  }
  return std::nullopt;
}

}  // namespace settings
