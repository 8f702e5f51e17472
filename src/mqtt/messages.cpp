#include "mqtt/messages.h"

#include "report/readings.h"
#include "version.h"

namespace mqtt {
namespace {

using json = nlohmann::ordered_json;

// Discovery node ids and unique ids take [A-Za-z0-9_-] only.
std::string idText(const std::string& s) {
  std::string out;
  for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
  return out;
}

std::string nodeId(const Topics& t, const std::string& id) { return "lumvera_" + idText(t.base) + "_" + idText(id); }

json origin() { return {{"name", "lumvera"}, {"sw_version", kLumveraVersion}}; }

json bridgeDevice(const Topics& t) {
  return {{"identifiers", json::array({nodeId(t, "bridge")})},
          {"name", "Lumvera (" + t.base + ")"},
          {"model", "lumvera serve"},
          {"sw_version", kLumveraVersion}};
}

enum class Kind { Number, Text, Sensor, Button };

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
};

const char* component(Kind k) {
  switch (k) {
    case Kind::Number: return "number";
    case Kind::Text: return "text";
    case Kind::Sensor: return "sensor";
    case Kind::Button: return "button";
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
  std::vector<Message> out;
  for (const Entity& e : kEntities) {
    json c = {{"name", e.name},     {"unique_id", node + "_" + e.key}, {"device", device},
              {"origin", origin()}, {"availability", availability},    {"availability_mode", "all"}};
    if (e.value) {
      c["state_topic"] = t.device(d.id, "state");
      c["value_template"] = std::string("{{ value_json.") + e.value + " }}";
    }
    if (std::string_view(e.key) == "clock_offset") {
      // The state gives the bound [low, high] the reads prove; shown: its middle.
      c["state_topic"] = t.device(d.id, "state");
      c["value_template"] =
          "{% set o = value_json.clock_offset_seconds %}{{ ((o[0] + o[1]) / 2) | round if o else None }}";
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
        c["min"] = 4;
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
    }
    out.push_back({configTopic(t, component(e.kind), node, e.key), c.dump()});
  }
  return out;
}

std::vector<std::string> deviceDiscoveryTopics(const Topics& t, const std::string& id) {
  std::vector<std::string> out;
  if (t.discoveryPrefix.empty()) return out;
  for (const Entity& e : kEntities) out.push_back(configTopic(t, component(e.kind), nodeId(t, id), e.key));
  return out;
}

}  // namespace mqtt
