// Validation of an edited zone: its three texts are read and tested, the problems found
// are returned as error bits, and a valid zone is left in a `set` record.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "settings/records.h"

namespace settings {

// Error bits; bit k has the message mBhiba()[k]. 0 means valid.
inline constexpr int hiba_min = 1;         // switch-on temperature outside 0 .. 99.5
inline constexpr int hiba_max = 2;         // switch-off temperature outside 0 .. 99.5
inline constexpr int hiba_hatar = 4;       // switch-on above switch-off
inline constexpr int hiba_kozel = 8;       // less than 1.0 C between them
inline constexpr int hiba_ora = 16;        // start hour outside 0 .. 23, or none readable
inline constexpr int hiba_perc = 32;       // start minute outside 0 .. 59
inline constexpr int hiba_nagyej = 64;     // day start within an hour of the night start
inline constexpr int hiba_kisej = 128;     // night start within an hour of the day start
inline constexpr int hiba_rossztiz = 256;  // tenths other than .0 or .5

enum class Zone { Day, Night };

// Validates the text form of one zone against the other zone's start in `current`, and
// fills `result` (its content is meaningful only when 0 is returned). The result is
// either exactly hiba_rossztiz, or any of hiba_ora, hiba_perc and the zone's one-hour
// bit together with at most one of hiba_min, hiba_max, hiba_hatar and hiba_kozel.
// A start time from which no hour can be read is an hour error on its own: it sets
// hiba_ora, the start is taken as 0:00 and the one-hour test is not made.
int validateZone(Zone zone, const hDialogData& data, const sets& current, set& result);

// Puts a validated zone into the settings, as the zone editor does on OK.
void applyZone(Zone zone, const set& result, sets& s);

// The program's zone checks: validate against *stp and fill *Zona.
int calcData1(const hDialogData* data);  // day zone
int calcData2(const hDialogData* data);  // night zone

// The nine error texts in the code page, one per error bit.
const std::array<std::string, 9>& mBhiba();

// The text to show for a validation result: the bit's text when exactly one bit is set,
// otherwise null (several problems at once show no text).
const std::string* zoneErrorMessage(int error);

// Why the zone editor could not have left a whole settings image as it is: the zone and
// one error bit of the zone check, a start's before a temperature's.
struct Refusal {
  Zone zone;
  int error;  // a single bit: hiba_ora, hiba_perc, hiba_nagyej ... hiba_kozel
};
// Each zone as the editor would take it unchanged (its text form checked against the
// image itself), the day zone first; a start byte that is no BCD digit pair is an hour or
// minute error. Nothing when both zones pass.
std::optional<Refusal> refusedByEditor(const sets& s);

}  // namespace settings
