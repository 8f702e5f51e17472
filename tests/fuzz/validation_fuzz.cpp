// libFuzzer target: zone validation on arbitrary text forms. Built and run by
// scripts/fuzz.sh.
//
// Input: a zone byte (bit 0: night), the eight bytes of the current settings, then the
// 21 bytes of the text form as they stand (no NUL is added, so a field may run to its
// end); a short input is padded with NULs. Checks the shape of the error bits and their
// message, the ranges of a valid zone, that calcData1/calcData2 on the program's records
// agree with validateZone, and that a valid zone written back as its texts validates to
// itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/encoding.h"
#include "settings/store.h"
#include "settings/validation.h"

using namespace settings;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kTemperatureBits = hiba_min | hiba_max | hiba_hatar | hiba_kozel;

void checkShape(int error, Zone zone) {
  if (error == 0 || error == hiba_rossztiz) return;
  const int oneHour = zone == Zone::Day ? hiba_nagyej : hiba_kisej;
  check((error & ~(hiba_ora | hiba_perc | oneHour | kTemperatureBits)) == 0);
  const int temperature = error & kTemperatureBits;
  check((temperature & (temperature - 1)) == 0);  // at most one of them
}

void checkValidZone(const set& z) {
  check(z.ora <= 23 && z.perc <= 59);
  check(z.min >= 40 && z.min <= 239 && z.max >= 40 && z.max <= 239 && z.max >= z.min + 2);
}

void putField(char (&field)[hDialogData::fieldSize], const std::string& text) {
  check(text.size() < hDialogData::fieldSize);
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t bytes[1 + sizeof(sets) + sizeof(hDialogData)] = {};
  std::memcpy(bytes, data, std::min(size, sizeof bytes));
  const Zone zone = bytes[0] & 1 ? Zone::Night : Zone::Day;
  sets current;
  hDialogData form;
  std::memcpy(&current, bytes + 1, sizeof current);
  std::memcpy(&form, bytes + 1 + sizeof current, sizeof form);

  set result;
  std::memset(&result, 0xEE, sizeof result);
  const int error = validateZone(zone, form, current, result);
  checkShape(error, zone);
  // A text is shown for exactly one problem.
  const std::string* message = zoneErrorMessage(error);
  check((message != nullptr) == (error != 0 && (error & (error - 1)) == 0));
  check(!message || !message->empty());

  // The program's entry points on its own records give the same.
  *stp = current;
  std::memset(Zona, 0x11, sizeof *Zona);
  check((zone == Zone::Day ? calcData1(&form) : calcData2(&form)) == error);
  if (error != 0) return 0;
  check(std::memcmp(Zona, &result, sizeof result) == 0);
  checkValidZone(result);

  // Shown again as the zone form shows it, the zone reads back to the same bytes.
  hDialogData shown;
  putField(shown.Time, timeText(hex(result.ora), hex(result.perc)));
  putField(shown.Tmin, temperatureText(result.min));
  putField(shown.Tmax, temperatureText(result.max));
  set again;
  check(validateZone(zone, shown, current, again) == 0);
  check(std::memcmp(&again, &result, sizeof result) == 0);
  return 0;
}
