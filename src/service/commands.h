// Commands for one device from outside the poll schedule (the MQTT bridge): each runs
// on the device's worker between its polls, one at a time in arrival order, and is
// answered once.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/records.h"

namespace service {

// New values for some fields of the two zones, as typed into the zone dialog:
// "06:30", "21.5". Fields left empty keep the device's current values.
struct SettingsChange {
  std::optional<std::string> dayFrom = {}, dayOn = {}, dayOff = {};
  std::optional<std::string> nightFrom = {}, nightOn = {}, nightOff = {};
};

struct DeviceCommand {
  enum class Kind {
    SetSettings,  // read, apply the change with the zone editor's checks, upload, read back
    SetClock,     // set the clock at the next minute boundary
    ReadNow,      // poll now
  };
  Kind kind = Kind::ReadNow;
  SettingsChange change;  // setSettings only
};

struct CommandResult {
  bool ok = false;
  std::string error;             // UTF-8, one line, when not ok (the editor's own messages)
  std::optional<sets> settings;  // what the device holds afterwards, when known
};

// Called once per command, on the worker's thread.
using CommandDone = std::function<void(const CommandResult&)>;

}  // namespace service
