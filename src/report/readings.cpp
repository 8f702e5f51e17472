/*
 * Turns the settings record and clock bytes of a device bank into panel-style text, JSON and
 * one-line messages. Both the text and the JSON form first arrange the record as two zones, so day
 * and night go through the same code. The JSON path builds an ordered object, which jsonLine()
 * then prints recursively. Times stay in BCD until they are checked: text shows bad bytes as they
 * are, while JSON gives null for them.
 */
#include "report/readings.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "settings/encoding.h"

namespace report {
namespace {

std::string trimmed(const std::string& s) {
  // Only blanks are cut, not tabs or line feeds. For "  ab " a is 2 and b is 3, so two characters
  // are kept.
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

std::string temperature(uint8_t b) { return trimmed(settings::panelTemperatureText(b)); }

// Both half-bytes must be decimal digits: 0x59 passes, 0x1A fails because its low half is 10.
bool isBcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

struct Zone {
  const char* title;
  uint8_t fromHour, fromMinute, toHour, toMinute, on, off;
};

// A zone runs from its own start to the other zone's start.
void zones(const sets& s, Zone (&z)[2]) {
  z[0] = {"Nappali időtartomány:", s.day_hour, s.day_min, s.night_hour, s.night_min, s.be_1, s.ki_1};
  z[1] = {"Éjjeli időtartomány:", s.night_hour, s.night_min, s.day_hour, s.day_min, s.be_2, s.ki_2};
}

nlohmann::ordered_json jsonBytes(const uint8_t* bytes, size_t n) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (size_t i = 0; i < n; ++i) out.push_back(bytes[i]);
  return out;
}

// Degrees in half steps, as the panel shows them.
double celsius(uint8_t b) { return b / 2.0 - 20.0; }

}  // namespace

sets settingsOf(const device::Bank& bank) {
  sets s;
  // Copies the bytes as they lie in the bank, so the layout of sets must match the device's record
  // byte for byte.
  std::memcpy(&s, &bank[device::kSettingsAt], sizeof s);
  return s;
}

DeviceClock clockOf(const device::Bank& bank) { return {bank[device::kClockHour], bank[device::kClockMinute]}; }

std::string clockText(uint8_t hourBcd, uint8_t minuteBcd) {
  char b[8];
  // Printing BCD as hex yields the decimal digits without decoding: 0x12 and 0x30 give "12:30".
  // The longest result, "ff:ff", fits the buffer with its null.
  std::snprintf(b, sizeof b, "%02x:%02x", hourBcd, minuteBcd);
  return b;
}

std::optional<int> minuteOfDay(uint8_t hourBcd, uint8_t minuteBcd) {
  // The digits are checked before decoding, and the range after it: 0x23 and 0x59 give 23 * 60 +
  // 59 = 1439, whereas 0x24 is good BCD but no hour.
  if (!isBcd(hourBcd) || !isBcd(minuteBcd)) return std::nullopt;
  int h = settings::dec(hourBcd), m = settings::dec(minuteBcd);
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

nlohmann::ordered_json timeJson(uint8_t hourBcd, uint8_t minuteBcd) {
  if (!minuteOfDay(hourBcd, minuteBcd)) return nullptr;
  return clockText(hourBcd, minuteBcd);
}

int minutesApart(int a, int b) {
  int d = a > b ? a - b : b - a;
  // The remainder drops whole days, then a gap above half a day is measured the other way round.
  // For 1430 and 10 the difference is 1420, so the result is 20.
  d %= 1440;
  return d > 720 ? 1440 - d : d;
}

std::string settingsText(const sets& s, const std::optional<DeviceClock>& clock) {
  std::string out;
  if (clock) out += "Pontos idő: " + clockText(clock->hourBcd, clock->minuteBcd) + "\n";
  Zone z[2];
  zones(s, z);
  for (const Zone& zone : z) {
    out += std::string(zone.title) + " " + trimmed(settings::timeText(zone.fromHour, zone.fromMinute)) + " - " +
           trimmed(settings::timeText(zone.toHour, zone.toMinute)) + "\n";
    out += "  Bekapcsolási hőmérséklet: " + temperature(zone.on) + " C°\n";
    out += "  Kikapcsolási hőmérséklet: " + temperature(zone.off) + " C°\n";
  }
  return out;
}

nlohmann::ordered_json settingsObject(const sets& s, const std::optional<DeviceClock>& clock) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (clock) out["clock"] = timeJson(clock->hourBcd, clock->minuteBcd);
  Zone z[2];
  zones(s, z);
  const char* names[2] = {"day", "night"};
  for (int i = 0; i < 2; ++i) {
    out[names[i]] = {{"from", timeJson(z[i].fromHour, z[i].fromMinute)},
                     {"to", timeJson(z[i].toHour, z[i].toMinute)},
                     {"on", celsius(z[i].on)},
                     {"off", celsius(z[i].off)}};
  }
  // This reference points into out, whose ordered keys are stored in a vector; adding another key
  // to out while raw is in use could leave it dangling.
  nlohmann::ordered_json& raw = out["raw"] = nlohmann::ordered_json::object();
  if (clock) {
    // The raw clock lists the minute before the hour, the reverse of DeviceClock's field order.
    const uint8_t bytes[2] = {clock->minuteBcd, clock->hourBcd};
    raw["clock"] = jsonBytes(bytes, 2);
  }
  raw["settings"] = jsonBytes(reinterpret_cast<const uint8_t*>(&s), sizeof s);
  return out;
}

nlohmann::ordered_json readingObject(const device::Bank& bank) {
  return settingsObject(settingsOf(bank), clockOf(bank));
}

std::string jsonLine(const nlohmann::ordered_json& value) {
  auto scalar = [](const nlohmann::ordered_json& v) {
    // Invalid UTF-8 in a string is replaced here; dump()'s default handler would throw instead.
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  // Containers are joined by hand because the compact dump() puts no blanks after separators.
  // Nested values recurse, so {"a":[1,2]} becomes {"a": [1, 2]}; an empty container leaves just
  // its brackets.
  std::string out;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      out += (out.empty() ? "" : ", ") + scalar(key) + ": " + jsonLine(item);
    return "{" + out + "}";
  }
  if (value.is_array()) {
    for (const auto& item : value) out += (out.empty() ? "" : ", ") + jsonLine(item);
    return "[" + out + "]";
  }
  return scalar(value);
}

std::string settingsJson(const sets& s, const std::optional<DeviceClock>& clock) {
  return jsonLine(settingsObject(s, clock)) + "\n";
}

std::string refusalText(const sets& s, const settings::Refusal& r) {
  const bool day = r.zone == settings::Zone::Day;
  const std::string zone = day ? "a nappali" : "az éjjeli";
  const uint8_t hour = day ? s.day_hour : s.night_hour, minute = day ? s.day_min : s.night_min;
  const uint8_t on = day ? s.be_1 : s.be_2, off = day ? s.ki_1 : s.ki_2;
  std::string field;
  switch (r.error) {
    case settings::hiba_min: field = zone + " bekapcsolási hőmérséklet " + temperature(on) + " C°"; break;
    case settings::hiba_max: field = zone + " kikapcsolási hőmérséklet " + temperature(off) + " C°"; break;
    // These two errors quote both temperatures, the switch-off value first and the switch-on value
    // in brackets.
    case settings::hiba_hatar:
    case settings::hiba_kozel:
      field =
          zone + " kikapcsolási hőmérséklet " + temperature(off) + " C° (a bekapcsolási " + temperature(on) + " C°)";
      break;
    // Every other error is described by the zone's start time, shown from its raw bytes so that an
    // impossible hour stays visible.
    default: field = zone + " időtartomány kezdete " + clockText(hour, minute); break;
  }
  const std::string* message = settings::zoneErrorMessage(r.error);
  // An error without a message still yields the field and its value.
  return message ? field + ": " + oneLine(*message) : field;
}

std::string oneLine(const std::string& boxText) {
  std::string out, line;
  // Each line is converted to UTF-8 before trimming. Blank lines add nothing, so they leave no
  // double blanks in the result.
  auto flush = [&] {
    std::string t = trimmed(platform::cpToUtf8(line));
    if (!t.empty()) out += (out.empty() ? "" : " ") + t;
    line.clear();
  };
  for (char c : boxText) {
    if (c == '\n')
      flush();
    else if (c != '\x03')
      line += c;
  }
  // The last line need not end in a line feed, so it is flushed here.
  flush();
  return out;
}

std::string hexBytes(const uint8_t* bytes, int n) {
  std::string out;
  char b[4];
  for (int i = 0; i < n; ++i) {
    // The buffer exactly holds a blank, two digits and the null; the first byte gets no blank
    // before it.
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
    out += b;
  }
  return out;
}

}  // namespace report
