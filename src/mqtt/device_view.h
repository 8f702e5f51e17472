// What the bridge knows of one device: the service's latest snapshot of it, and what the
// bridge hands the service to do on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mqtt/commands.h"
#include "settings/records.h"

namespace mqtt {

struct DeviceView {
  std::string id;
  std::string name;              // free text; may be empty
  bool answering = false;        // the device answers: it is "online"
  std::optional<sets> settings;  // as last read
  int pollSeconds = 60;          // the device's poll interval
  // What B/ID/state carries: the `read --json` object of the last read, then "status",
  // "polled_at", "clock_offset_seconds", "last_change" (the service's state object).
  nlohmann::ordered_json state = nlohmann::ordered_json::object();
};

// The outcome of one command, for its answer on the result topic.
struct CommandOutcome {
  bool ok = false;
  std::string error;             // empty when ok
  std::optional<sets> settings;  // the device's settings afterwards, when known
};

// What the bridge needs of the service. Calls may come from any thread.
class Devices {
 public:
  virtual ~Devices() = default;
  // The configured devices, in configuration order.
  virtual std::vector<DeviceView> snapshot() const = 0;
  // Called with a device's id after each of its polls and whenever anything in its view
  // changed, and with "" when the list of devices changed. May run on any thread;
  // must return quickly. Replaces the earlier observer; an empty function removes it.
  virtual void observe(std::function<void(const std::string& id)> changed) = 0;
  // Runs one command on the device between its polls and calls `done` once, on any
  // thread. A settings command is checked again against the settings the device then
  // holds. A device that is busy or not answering fails the command rather than keep it.
  virtual void run(const std::string& id, const Command& command, std::function<void(CommandOutcome)> done) = 0;
};

}  // namespace mqtt
