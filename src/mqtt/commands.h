// Commands that arrive on a device's command topics: what the topic and the payload ask
// for, checked for form on arrival, then, against the device's current settings, with
// the zone editor's own rules before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/commands.h"
#include "settings/records.h"

namespace mqtt {

// Longest payload taken; a longer one is refused unread.
inline constexpr std::size_t kMaxPayload = 4096;

enum class CommandKind { settings, clock, refresh };

// New values for one zone; what is not given stays as the device holds it.
struct ZoneChange {
  std::optional<std::string> from;  // "HH:MM" as given
  std::optional<std::string> on;    // the number as given, in the editor's text form
  std::optional<std::string> off;
  bool any() const { return from || on || off; }
};

struct Command {
  std::string name;  // the topic after B/ID/: "set", "day/on/set", "clock/set", "refresh"
  CommandKind kind = CommandKind::refresh;
  ZoneChange day, night;
};

struct ParsedCommand {
  std::optional<Command> command;  // empty when refused
  std::string error;               // why, in the program's language (UTF-8)
};

// Whether `name` (the topic after B/ID/) is one of the command topics.
bool isCommandName(std::string_view name);

// Reads a command's payload: "set" takes a JSON object {"day": {"from": "HH:MM", "on": N,
// "off": N}, "night": {...}}, the bare-value topics one value, "clock/set" and "refresh"
// any payload. Refuses payloads longer than kMaxPayload, that are not UTF-8, not JSON
// where JSON is due, of the wrong type, or with an unknown field.
ParsedCommand parseCommand(std::string_view name, std::string_view payload);

struct CheckedSettings {
  std::optional<sets> settings;  // the settings to upload; empty when refused
  std::string error;
};

// What a settings command changes, as the service's workers take it.
service::SettingsChange settingsChange(const Command& command);

// Applies a settings command to `current` and checks the zones it touches with the zone
// editor's rules, as the service's worker will (the day zone first). The error is the
// editor's message for each problem, on one line.
CheckedSettings checkSettings(const Command& command, const sets& current);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates, or values
// beyond U+10FFFF).
bool validUtf8(std::string_view bytes);

}  // namespace mqtt
