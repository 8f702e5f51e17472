#include "mqtt/messages.h"

#include <cmath>

#include "report/readings.h"
#include "version.h"

namespace mqtt {
namespace {

using json = nlohmann::ordered_json;

// Discovery node ids and unique ids take [A-Za-z0-9_-] only. A base topic keeps its
// letters, digits and '-'; any other byte becomes '_' and two capitals (its hex digits as
// A..P). Device ids ([a-z0-9_-]) are taken as they are: the first '_' not followed by a
// capital ends the base, so no two base topics give the same ids.
std::string baseText(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-') {
      out += c;
    } else {
      out += '_';
      out += static_cast<char>('A' + (b >> 4));
      out += static_cast<char>('A' + (b & 15));
    }
  }
  return out;
}

std::string nodeId(const Topics& t, const std::string& id) { return "lumvera_" + baseText(t.base) + "_" + id; }

json origin() { return {{"name", "lumvera"}, {"sw_version", kLumveraVersion}}; }

json bridgeDevice(const Topics& t) {
  return {{"identifiers", json::array({nodeId(t, "bridge")})},
          {"name", "Lumvera (" + t.base + ")"},
          {"model", "lumvera serve"},
          {"sw_version", kLumveraVersion}};
}

enum class Kind { Number, Text, Sensor, Button, Status, Result };

struct Entity {
  const char* key;  // in ids and topics
  Kind kind;
  const char* name;   // as Home Assistant shows it, after the device's name
  const char* value;  // the state's field, for value_template; or the command topic leaf
  const char* command;
};

constexpr Entity kEntities[] = {
    {"day_from", Kind::Text, "Nappali zóna kezdete", "day.from", "day/from/set"},
    {"day_on", Kind::Number, "Nappali bekapcsolási hőmérséklet", "day.on", "day/on/set"},
    {"day_off", Kind::Number, "Nappali kikapcsolási hőmérséklet", "day.off", "day/off/set"},
    {"night_from", Kind::Text, "Éjjeli zóna kezdete", "night.from", "night/from/set"},
    {"night_on", Kind::Number, "Éjjeli bekapcsolási hőmérséklet", "night.on", "night/on/set"},
    {"night_off", Kind::Number, "Éjjeli kikapcsolási hőmérséklet", "night.off", "night/off/set"},
    {"clock", Kind::Sensor, "Mikrogép órája", "clock", nullptr},
    {"clock_offset", Kind::Sensor, "Óraeltérés", nullptr, nullptr},
    {"last_poll", Kind::Sensor, "Utolsó lekérdezés", "polled_at", nullptr},
    {"set_clock", Kind::Button, "Óra beállítása", nullptr, "clock/set"},
    {"refresh", Kind::Button, "Olvasás most", nullptr, "refresh"},
    {"status", Kind::Status, "Állapot", "status", nullptr},
    {"last_result", Kind::Result, "Utolsó parancs eredménye", nullptr, nullptr},
};

// The device's statuses, as the state's "status" carries them.
const char* const kStatuses[] = {"ok", "silent", "bad-reply", "busy", "port-error", "unknown"};

// A template that renders nothing, without an error, while the state lacks the field
// (before the first read) or holds null.
std::string valueTemplate(std::string_view field) {
  const auto dot = field.find('.');
  if (dot == std::string_view::npos)
    return "{{ value_json." + std::string(field) + " if value_json." + std::string(field) +
           " is defined and value_json." + std::string(field) + " is not none else '' }}";
  return "{{ value_json." + std::string(field) + " if value_json." + std::string(field.substr(0, dot)) +
         " is defined else '' }}";
}

const char* component(Kind k) {
  switch (k) {
    case Kind::Number: return "number";
    case Kind::Text: return "text";
    case Kind::Sensor: return "sensor";
    case Kind::Button: return "button";
    case Kind::Status:
    case Kind::Result: return "sensor";
  }
  return "sensor";
}

std::string configTopic(const Topics& t, const char* comp, const std::string& node, const char* key) {
  return t.discoveryPrefix + "/" + comp + "/" + node + "/" + key + "/config";
}

}  // namespace

json resultJson(const std::string& command, const CommandOutcome& o) {
  return {{"command", command},
          {"ok", o.ok},
          {"error", o.ok ? json(nullptr) : json(o.error)},
          {"settings", o.settings ? report::settingsObject(*o.settings, std::nullopt) : json(nullptr)}};
}

std::vector<Message> bridgeDiscovery(const Topics& t) {
  if (t.discoveryPrefix.empty()) return {};
  const std::string node = nodeId(t, "bridge");
  json config = {
      {"name", "Kapcsolat"},      {"unique_id", node + "_connection"},     {"device", bridgeDevice(t)},
      {"origin", origin()},       {"state_topic", t.bridgeAvailability()}, {"payload_on", "online"},
      {"payload_off", "offline"}, {"device_class", "connectivity"},        {"entity_category", "diagnostic"}};
  return {{configTopic(t, "binary_sensor", node, "connection"), config.dump()}};
}

std::vector<Message> deviceDiscovery(const Topics& t, const DeviceView& d) {
  if (t.discoveryPrefix.empty()) return {};
  const std::string node = nodeId(t, d.id);
  const json device = {{"identifiers", json::array({node})}, {"name", d.name.empty() ? d.id : d.name},
                       {"manufacturer", "Mikrogép"},         {"model", "Mikrogép kétzónás termosztát"},
                       {"sw_version", kLumveraVersion},      {"via_device", nodeId(t, "bridge")}};
  const json availability =
      json::array({{{"topic", t.bridgeAvailability()}}, {{"topic", t.device(d.id, "availability")}}});
  // What says why a device is unavailable stays available while the bridge is.
  const json bridgeOnly = json::array({{{"topic", t.bridgeAvailability()}}});
  std::vector<Message> out;
  for (const Entity& e : kEntities) {
    const bool explains = e.kind == Kind::Status || e.kind == Kind::Result;
    json c = {{"name", e.name},
              {"unique_id", node + "_" + e.key},
              {"device", device},
              {"origin", origin()},
              {"availability", explains ? bridgeOnly : availability},
              {"availability_mode", "all"}};
    if (e.value) {
      c["state_topic"] = t.device(d.id, "state");
      c["value_template"] = valueTemplate(e.value);
    }
    if (std::string_view(e.key) == "clock_offset") {
      // The state gives the bound [low, high] the reads prove; shown: its middle.
      c["state_topic"] = t.device(d.id, "state");
      c["value_template"] =
          "{% set o = value_json.clock_offset_seconds if value_json.clock_offset_seconds is defined else none %}"
          "{{ ((o[0] + o[1]) / 2) | round if o else '' }}";
    }
    if (e.command) {
      c["command_topic"] = t.device(d.id, e.command);
      c["qos"] = 1;
      c["retain"] = false;
    }
    switch (e.kind) {
      case Kind::Number:
        c["min"] = 0;
        c["max"] = 99.5;
        c["step"] = 0.5;
        c["mode"] = "box";
        c["unit_of_measurement"] = "°C";
        c["device_class"] = "temperature";
        break;
      case Kind::Text:
        c["pattern"] = "^[0-9]{1,2}:[0-9]{2}$";
        // Empty until the first read; a longer minimum would make that an error.
        c["min"] = 0;
        c["max"] = 5;
        c["mode"] = "text";
        break;
      case Kind::Sensor:
        c["entity_category"] = "diagnostic";
        if (std::string_view(e.key) == "last_poll") c["device_class"] = "timestamp";
        if (std::string_view(e.key) == "clock_offset") {
          c["device_class"] = "duration";
          c["unit_of_measurement"] = "s";
          c["state_class"] = "measurement";
        }
        break;
      case Kind::Button: c["payload_press"] = "PRESS"; break;
      case Kind::Status:
        c["entity_category"] = "diagnostic";
        c["device_class"] = "enum";
        c["options"] = kStatuses;
        c["json_attributes_topic"] = t.device(d.id, "state");
        c["json_attributes_template"] =
            "{{ {'reason': value_json.reason if value_json.reason is defined else none} | tojson }}";
        break;
      case Kind::Result:
        // A sensor's state holds 255 characters; the whole refusal is an attribute.
        c["entity_category"] = "diagnostic";
        c["state_topic"] = t.device(d.id, "result");
        c["value_template"] = "{{ 'ok' if value_json.ok else (value_json.error or '')[:250] }}";
        c["json_attributes_topic"] = t.device(d.id, "result");
        c["json_attributes_template"] = "{{ {'command': value_json.command, 'error': value_json.error} | tojson }}";
        break;
    }
    out.push_back({configTopic(t, component(e.kind), node, e.key), c.dump()});
  }
  return out;
}

nlohmann::ordered_json publishedState(const nlohmann::ordered_json& state) {
  json out = state;
  auto it = out.find("clock_offset_seconds");
  if (it != out.end() && it->is_array())
    for (json& bound : *it)
      if (bound.is_number()) bound = static_cast<std::int64_t>(std::llround(bound.get<double>()));
  return out;
}

std::vector<std::string> deviceDiscoveryTopics(const Topics& t, const std::string& id) {
  std::vector<std::string> out;
  if (t.discoveryPrefix.empty()) return out;
  for (const Entity& e : kEntities) out.push_back(configTopic(t, component(e.kind), nodeId(t, id), e.key));
  return out;
}

}  // namespace mqtt
