/*
 * Turns the topic leaf after B/ID/ and its payload into a Command, or into the reason it is
 * refused. Settings go through the service's body readers, while the clock and refresh commands
 * have only their payload's length checked.
 */
#include "mqtt/commands.h"

#include <array>

namespace mqtt {
namespace {

struct FieldTopic {
  std::string_view name;  // the topic after B/ID/
  service::ZoneField field;
};
// Both functions below search this table, so a topic entered here is recognised and parsed alike.
// The array's size has to grow with it.
constexpr std::array<FieldTopic, 6> kFieldTopics = {{
    {"day/from/set", service::ZoneField::DayFrom},
    {"day/on/set", service::ZoneField::DayOn},
    {"day/off/set", service::ZoneField::DayOff},
    {"night/from/set", service::ZoneField::NightFrom},
    {"night/on/set", service::ZoneField::NightOn},
    {"night/off/set", service::ZoneField::NightOff},
}};

ParsedCommand taken(Command c, service::ParsedChange parsed) {
  // A refusal drops the half-built command and passes on only the reader's reason.
  if (!parsed.change) return {std::nullopt, std::move(parsed.error)};
  c.change = std::move(*parsed.change);
  return {std::move(c), {}};
}

}  // namespace

bool isCommandName(std::string_view name) {
  if (name == "set" || name == "clock/set" || name == "refresh") return true;
  for (const FieldTopic& f : kFieldTopics)
    if (f.name == name) return true;
  return false;
}

ParsedCommand parseCommand(std::string_view name, std::string_view payload) {
  Command c;
  c.name = std::string(name);
  if (name == "clock/set" || name == "refresh") {
    // The payload's content is ignored here, so length is the only ground for refusal.
    if (payload.size() > kMaxPayload)
      return {std::nullopt, "a parancs túl hosszú: " + std::to_string(payload.size()) + " bájt (legfeljebb " +
                                std::to_string(kMaxPayload) + ")"};
    c.kind = name == "refresh" ? CommandKind::Refresh : CommandKind::Clock;
    return {std::move(c), {}};
  }
  c.kind = CommandKind::Settings;
  if (name == "set") return taken(std::move(c), service::parseSettingsBody(payload));
  for (const FieldTopic& f : kFieldTopics)
    if (f.name == name) return taken(std::move(c), service::parseFieldValue(f.field, payload));
  // Reached just for names that isCommandName() rejects.
  return {std::nullopt, "ismeretlen parancs: " + std::string(name)};
}

}  // namespace mqtt
