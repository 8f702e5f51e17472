#include "mqtt/commands.h"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "service/settings_checks.h"

namespace mqtt {
namespace {

using nlohmann::json;

enum class Part { from, on, off };
struct Field {
  std::string_view name;  // the topic after B/ID/
  bool day;
  Part part;
};
constexpr std::array<Field, 6> kFieldTopics = {{
    {"day/from/set", true, Part::from},
    {"day/on/set", true, Part::on},
    {"day/off/set", true, Part::off},
    {"night/from/set", false, Part::from},
    {"night/on/set", false, Part::on},
    {"night/off/set", false, Part::off},
}};

ParsedCommand refused(std::string why) { return {std::nullopt, std::move(why)}; }

// "H:MM" or "HH:MM"; the editor's rules judge the numbers.
bool timeShaped(std::string_view t) {
  const auto colon = t.find(':');
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || t.size() != colon + 3) return false;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i != colon && (t[i] < '0' || t[i] > '9')) return false;
  return true;
}

// A JSON number as the zone editor's input line would hold it. A text longer than the
// line stands for a value the editor would refuse for the same reason.
std::string numberText(const json& v) {
  std::string text;
  if (v.is_number_unsigned()) {
    text = std::to_string(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    text = std::to_string(v.get<std::int64_t>());
  } else {
    char b[64];
    const double d = v.get<double>();
    const auto [end, ec] = std::to_chars(b, b + sizeof b, d);
    text.assign(b, ec == std::errc() ? end : b);
  }
  if (text.size() < hDialogData::fieldSize) return text;
  const double d = v.get<double>();
  if (d < 0) return "-1";
  if (d > 99.5) return "100";
  return "0.1";  // in range, but tenths the editor refuses
}

std::string fieldName(bool day, std::string_view key) {
  return std::string(day ? "day." : "night.") + std::string(key);
}

// One zone's object of a "set" payload into `change`; an error text or "".
std::string readZone(const json& zone, bool day, ZoneChange& change) {
  if (!zone.is_object()) return std::string(day ? "day" : "night") + ": JSON-objektum kell";
  for (const auto& [key, value] : zone.items()) {
    if (key == "from") {
      if (!value.is_string() || !timeShaped(value.get_ref<const std::string&>()))
        return fieldName(day, key) + ": ÓÓ:PP alakú idő kell (szövegként)";
      change.from = value.get<std::string>();
    } else if (key == "on" || key == "off") {
      if (!value.is_number()) return fieldName(day, key) + ": szám kell";
      (key == "on" ? change.on : change.off) = numberText(value);
    } else {
      return "ismeretlen mező: " + fieldName(day, key);
    }
  }
  return {};
}

ParsedCommand parseSet(std::string_view payload, Command c) {
  json doc = json::parse(payload, nullptr, false);
  if (doc.is_discarded()) return refused("a parancs nem érvényes JSON");
  if (!doc.is_object()) return refused("a parancs JSON-objektum kell legyen: {\"day\": {...}, \"night\": {...}}");
  for (const auto& [key, value] : doc.items()) {
    std::string error;
    if (key == "day")
      error = readZone(value, true, c.day);
    else if (key == "night")
      error = readZone(value, false, c.night);
    else
      error = "ismeretlen mező: " + key;
    if (!error.empty()) return refused(error);
  }
  if (!c.day.any() && !c.night.any()) return refused("a parancs nem állít be semmit");
  return {std::move(c), {}};
}

ParsedCommand parseField(const Field& f, std::string_view payload, Command c) {
  ZoneChange& change = f.day ? c.day : c.night;
  std::string_view text = payload;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  if (f.part == Part::from) {
    std::string value(text);
    if (!text.empty() && text.front() == '"') {
      json doc = json::parse(text, nullptr, false);
      value = doc.is_string() ? doc.get<std::string>() : std::string();
    }
    if (!timeShaped(value)) return refused(fieldName(f.day, "from") + ": ÓÓ:PP alakú idő kell");
    change.from = value;
  } else {
    json doc = json::parse(text, nullptr, false);
    const char* key = f.part == Part::on ? "on" : "off";
    if (doc.is_discarded() || !doc.is_number()) return refused(fieldName(f.day, key) + ": szám kell");
    (f.part == Part::on ? change.on : change.off) = numberText(doc);
  }
  return {std::move(c), {}};
}

}  // namespace

bool isCommandName(std::string_view name) {
  if (name == "set" || name == "clock/set" || name == "refresh") return true;
  for (const Field& f : kFieldTopics)
    if (f.name == name) return true;
  return false;
}

bool validUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int extra;
    char32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

ParsedCommand parseCommand(std::string_view name, std::string_view payload) {
  Command c;
  c.name = std::string(name);
  if (payload.size() > kMaxPayload)
    return refused("a parancs túl hosszú: " + std::to_string(payload.size()) + " bájt (legfeljebb " +
                   std::to_string(kMaxPayload) + ")");
  if (name == "clock/set" || name == "refresh") {
    c.kind = name == "refresh" ? CommandKind::refresh : CommandKind::clock;
    return {std::move(c), {}};
  }
  if (!validUtf8(payload)) return refused("a parancs nem érvényes UTF-8 szöveg");
  c.kind = CommandKind::settings;
  if (name == "set") return parseSet(payload, std::move(c));
  for (const Field& f : kFieldTopics)
    if (f.name == name) return parseField(f, payload, std::move(c));
  return refused("ismeretlen parancs: " + std::string(name));
}

service::SettingsChange settingsChange(const Command& c) {
  return {c.day.from, c.day.on, c.day.off, c.night.from, c.night.on, c.night.off};
}

CheckedSettings checkSettings(const Command& command, const sets& current) {
  sets next{};
  std::string error = service::applyChange(current, settingsChange(command), next);
  if (!error.empty()) return {std::nullopt, std::move(error)};
  return {next, {}};
}

}  // namespace mqtt
