// Commands that arrive on a device's command topics: what the topic and the payload ask
// for, checked for form on arrival (the service's command body reader), then, against
// the device's current settings, with the zone editor's own rules before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/command_body.h"
#include "service/commands.h"

namespace mqtt {

// Longest payload taken; a longer one is refused unread.
inline constexpr std::size_t kMaxPayload = service::kMaxCommandBody;

enum class CommandKind { Settings, Clock, Refresh };

struct Command {
  std::string name;  // the topic after B/ID/: "set", "day/on/set", "clock/set", "refresh"
  CommandKind kind = CommandKind::Refresh;
  service::SettingsChange change;  // settings only; what is not given stays as it is
};

struct ParsedCommand {
  std::optional<Command> command;  // empty when refused
  std::string error;               // why, in the program's language (UTF-8)
};

// Whether `name` (the topic after B/ID/) is one of the command topics.
bool isCommandName(std::string_view name);

// Reads a command's payload: "set" takes the settings body, the bare-value topics one
// value (see service/command_body.h), "clock/set" and "refresh" any payload up to
// kMaxPayload.
ParsedCommand parseCommand(std::string_view name, std::string_view payload);

}  // namespace mqtt
