// The payloads the bridge publishes: device state, command results and Home Assistant
// discovery, all JSON.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mqtt/device_view.h"

namespace mqtt {

// One command's answer: {"command", "ok", "error", "settings"}.
nlohmann::ordered_json resultJson(const std::string& command, const CommandOutcome& outcome);

struct Topics {
  std::string base;             // base_topic
  std::string discoveryPrefix;  // "" when discovery is off

  std::string bridgeAvailability() const { return base + "/bridge/availability"; }
  std::string device(const std::string& id, const std::string& leaf) const { return base + "/" + id + "/" + leaf; }
};

struct Message {
  std::string topic;
  std::string payload;
};

// Home Assistant discovery: the bridge's own device (one connectivity sensor) and, per
// thermostat, one config message for each of its entities. Empty when discovery is off.
std::vector<Message> bridgeDiscovery(const Topics& topics);
std::vector<Message> deviceDiscovery(const Topics& topics, const DeviceView& device);
// A device's state as published: the clock offset's bound rounded to whole seconds, so
// that a retained state changes only when something a person would see changes.
nlohmann::ordered_json publishedState(const nlohmann::ordered_json& state);
// The config topics of a device's entities, for removing them.
std::vector<std::string> deviceDiscoveryTopics(const Topics& topics, const std::string& id);

}  // namespace mqtt
