// A device's state as one JSON object, for whoever publishes it (the MQTT bridge):
// the object `lumvera read --json` prints, then the service's own knowledge.
#pragma once

#include <nlohmann/json.hpp>

#include "service/device_state.h"

namespace service {

// The read object (only once the device has been read) followed by
//   "status": "ok" | "silent" | "bad-reply" | "busy" | "port-error" | "unknown",
//   "reason": the fault's words, or null,
//   "polled_at": ISO 8601 local time with offset, or null,
//   "clock_offset_seconds": [low, high] (device minus PC, as the reads prove it), or null,
//   "last_change": {"kind", "at", "text"} of what the service last did, or null.
nlohmann::ordered_json stateObject(const DeviceSnapshot& s);

}  // namespace service
