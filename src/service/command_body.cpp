/*
 * Turns the raw bytes of a command into a SettingsChange whose fields are still text, or into one
 * Hungarian error for the first problem met. Both parsers run bodyProblem first, then read the
 * JSON without exceptions, then check the shape of each value. Numbers go through numberText, so
 * that applyChange gets them as text like the times. Ranges are not judged until checkChange
 * applies the change to the device's current settings. Nothing is kept between calls.
 */
#include "service/command_body.h"

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "service/settings_checks.h"

namespace service {
namespace {

using nlohmann::json;

ParsedChange refused(std::string why) { return {std::nullopt, std::move(why)}; }

// "H:MM" or "HH:MM"; the editor's rules judge the numbers.
bool timeShaped(std::string_view t) {
  const auto colon = t.find(':');
  // Exactly two characters must follow the first colon: "6:30" and "06:30" pass, "6:3" and
  // "006:30" do not. "99:99" passes too, since only the shape counts here.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || t.size() != colon + 3) return false;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i != colon && (t[i] < '0' || t[i] > '9')) return false;
  return true;
}

// A JSON number as the zone editor's input line would hold it. A text longer than the
// line stands for a value the editor refuses for the same reason, never for one in range.
std::string numberText(const json& v) {
  std::string text;
  if (v.is_number_unsigned()) {
    text = std::to_string(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    text = std::to_string(v.get<std::int64_t>());
  } else {
    char b[64];
    const double d = v.get<double>();
    // Writes the shortest text that reads back as the same double, with a point whatever the
    // locale is: 21.5 gives "21.5".
    const auto [end, ec] = std::to_chars(b, b + sizeof b, d);
    text.assign(b, ec == std::errc() ? end : b);
  }
  if (text.size() < hDialogData::fieldSize) return text;
  const double d = v.get<double>();
  if (d < 0) return "-1";
  if (d > 99.5) return "100";
  return "0.1";  // in range, but tenths the editor refuses
}

// The zone and JSON key of one ZoneField, so that a single value goes through the same slot and
// fieldName as the object form does.
struct FieldOf {
  bool day;
  std::string_view key;  // "from", "on", "off"
};

FieldOf fieldOf(ZoneField f) {
  switch (f) {
    case ZoneField::DayFrom: return {true, "from"};
    case ZoneField::DayOn: return {true, "on"};
    case ZoneField::DayOff: return {true, "off"};
    case ZoneField::NightFrom: return {false, "from"};
    case ZoneField::NightOn: return {false, "on"};
    case ZoneField::NightOff: return {false, "off"};
  }
  // Reached only by a value that is none of the enumerators; without it the function would run off
  // its end.
  return {true, "from"};
}

// Returns a reference into the caller's change, so assigning to the result sets the field. A key
// other than "from" and "on" selects the off field, so the key must be checked before the call.
std::optional<std::string>& slot(SettingsChange& c, bool day, std::string_view key) {
  if (key == "from") return day ? c.dayFrom : c.nightFrom;
  if (key == "on") return day ? c.dayOn : c.nightOn;
  return day ? c.dayOff : c.nightOff;
}

std::string fieldName(bool day, std::string_view key) {
  return std::string(day ? "day." : "night.") + std::string(key);
}

// What no body may be, whatever its form: too long, not UTF-8, or with a NUL byte (the
// JSON reader would stop there and take the rest unread).
std::string bodyProblem(std::string_view body) {
  // The length comes first, so the two scans below run over at most kMaxCommandBody bytes.
  if (body.size() > kMaxCommandBody)
    return "a parancs túl hosszú: " + std::to_string(body.size()) + " bájt (legfeljebb " +
           std::to_string(kMaxCommandBody) + ")";
  if (!validUtf8(body)) return "a parancs nem érvényes UTF-8 szöveg";
  if (body.find('\0') != std::string_view::npos) return "a parancs NUL bájtot tartalmaz";
  return {};
}

// One zone's object of a settings body into `change`; an error text or "".
std::string readZone(const json& zone, bool day, SettingsChange& change) {
  if (!zone.is_object()) return std::string(day ? "day" : "night") + ": JSON-objektum kell";
  for (const auto& [key, value] : zone.items()) {
    if (key == "from") {
      if (!value.is_string() || !timeShaped(value.get_ref<const std::string&>()))
        return fieldName(day, key) + ": ÓÓ:PP alakú idő kell (szövegként)";
      slot(change, day, key) = value.get<std::string>();
    } else if (key == "on" || key == "off") {
      if (!value.is_number()) return fieldName(day, key) + ": szám kell";
      slot(change, day, key) = numberText(value);
    } else {
      return "ismeretlen mező: " + fieldName(day, key);
    }
  }
  return {};
}

bool anyField(const SettingsChange& c) {
  return c.dayFrom || c.dayOn || c.dayOff || c.nightFrom || c.nightOn || c.nightOff;
}

}  // namespace

ParsedChange parseSettingsBody(std::string_view body) {
  if (std::string problem = bodyProblem(body); !problem.empty()) return refused(problem);
  // The last argument turns parse exceptions off: a syntax error comes back as a discarded value.
  // Of a key given twice in one object, the last value stands.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) return refused("a parancs nem érvényes JSON");
  if (!doc.is_object()) return refused("a parancs JSON-objektum kell legyen: {\"day\": {...}, \"night\": {...}}");
  SettingsChange change;
  for (const auto& [key, value] : doc.items()) {
    std::string error;
    if (key == "day")
      error = readZone(value, true, change);
    else if (key == "night")
      error = readZone(value, false, change);
    else
      error = "ismeretlen mező: " + key;
    // The change may be partly filled by now; refused leaves it out, so the caller gets a whole
    // command or none.
    if (!error.empty()) return refused(error);
  }
  // Catches {} and {"day": {}}, which pass the checks above but name no field.
  if (!anyField(change)) return refused("a parancs nem állít be semmit");
  return {std::move(change), {}};
}

ParsedChange parseFieldValue(ZoneField field, std::string_view body) {
  if (std::string problem = bodyProblem(body); !problem.empty()) return refused(problem);
  const FieldOf f = fieldOf(field);
  std::string_view text = body;
  // JSON's own four white space characters, so a bare time is trimmed just as a JSON number would
  // be.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  SettingsChange change;
  if (f.key == "from") {
    std::string value(text);
    if (!text.empty() && text.front() == '"') {
      json doc = json::parse(text, nullptr, false);
      // Broken JSON and a value that is no string both become an empty string, which timeShaped
      // refuses below, so one message serves both. A bare 06:30 skips the JSON reader, being no
      // valid JSON.
      value = doc.is_string() ? doc.get<std::string>() : std::string();
    }
    if (!timeShaped(value)) return refused(fieldName(f.day, f.key) + ": ÓÓ:PP alakú idő kell");
    slot(change, f.day, f.key) = value;
  } else {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_number()) return refused(fieldName(f.day, f.key) + ": szám kell");
    slot(change, f.day, f.key) = numberText(doc);
  }
  return {std::move(change), {}};
}

CheckedSettings checkChange(const SettingsChange& change, const sets& current) {
  sets next{};
  std::string error = applyChange(current, change, next);
  // An empty text from applyChange means success; otherwise next is dropped and only the error
  // goes back.
  if (!error.empty()) return {std::nullopt, std::move(error)};
  return {next, {}};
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
      // 80 to BF are continuation bytes with no lead, C0 and C1 could only begin overlong forms,
      // and F5 upwards would pass U+10FFFF.
      return false;
    }
    // The last continuation byte sits at i + extra, so a text that ends inside a character is
    // refused before the loop could read past its end.
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A1 starts as 3, then 3 << 6 | 0x21 gives 0xE1,
      // which is "á".
      cp = (cp << 6) | (c & 0x3F);
    }
    // Two-byte forms need no overlong check, as C0 and C1 are refused above. E0 80 80 decodes to 0
    // and fails as below 0x800; ED A0 80 decodes to 0xD800, a surrogate.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace service
