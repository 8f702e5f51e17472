// The body of a settings command from outside (an MQTT command topic, the REST API): a
// JSON object of the zone fields to change, or one bare value for one field, read into
// the change the workers take, then judged with the zone editor's own rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "service/commands.h"
#include "settings/records.h"

namespace service {

// Longest body taken; a longer one is refused unread.
inline constexpr std::size_t kMaxCommandBody = 4096;

struct ParsedChange {
  std::optional<SettingsChange> change;  // empty when refused
  std::string error;                     // why, in the program's language (UTF-8)
};

// {"day": {"from": "HH:MM", "on": N, "off": N}, "night": {...}}, any subset of the
// fields, at least one. Refuses a body longer than kMaxCommandBody, not UTF-8, with a
// NUL byte, not JSON, of the wrong type or with an unknown field.
ParsedChange parseSettingsBody(std::string_view body);

enum class ZoneField { DayFrom, DayOn, DayOff, NightFrom, NightOn, NightOff };

// One bare value for one field: "HH:MM" (or a JSON string of it) for a start, a JSON
// number for a temperature; white space around it is ignored.
ParsedChange parseFieldValue(ZoneField field, std::string_view body);

struct CheckedSettings {
  std::optional<sets> settings;  // the settings to upload; empty when refused
  std::string error;             // the editor's message for each problem, on one line
};

// Applies a change to `current` with the zone editor's rules, as the worker will (the
// day zone first).
CheckedSettings checkChange(const SettingsChange& change, const sets& current);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates, or values
// beyond U+10FFFF).
bool validUtf8(std::string_view bytes);

}  // namespace service
