// What the service knows about one device, as snapshots that observers (the log, the
// MQTT bridge) receive after every poll and every change the service makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/readings.h"
#include "service/clock_keeping.h"
#include "settings/records.h"

namespace service {

enum class DeviceStatus {
  Unknown,    // not polled yet
  Ok,         // it answered
  Silent,     // no answer to the handshake
  BadReply,   // an answer, but a broken or unacknowledged frame
  Busy,       // another program holds the port
  PortError,  // the port could not be opened or went away
};

// "ok", "silent", "bad-reply", "busy", "port-error" ("unknown" before the first poll).
const char* statusName(DeviceStatus s);

// What the device holds, as the last read found it.
struct DeviceValues {
  sets settings{};
  report::DeviceClock clock{};
};

// One change the service made to a device, or its failure.
struct DeviceChange {
  enum class Kind { ClockSet, SettingsUploaded, VerifyFailed };
  Kind kind = Kind::ClockSet;
  int64_t atUs = 0;  // epoch microseconds
  std::string text;  // the log line's words: "óra 12:31 -> 12:35"
};

// "clock-set", "settings-uploaded", "verify-failed".
const char* changeKindName(DeviceChange::Kind k);

struct DeviceSnapshot {
  std::string id;
  std::string name;
  DeviceStatus status = DeviceStatus::Unknown;
  std::string reason;                      // port-error and busy: what is wrong (UTF-8)
  std::optional<int> busyPid;              // busy: the holder, where its lock names it
  std::optional<int64_t> polledAtUs;       // epoch microseconds of the last poll's start
  std::optional<DeviceValues> values;      // from the last successful read
  std::optional<OffsetBound> clockOffset;  // device minus PC, as the reads prove it
  std::optional<DeviceChange> lastChange;
  int failedPolls = 0;  // polls in a row that got no valid answer
};

// Told about every device's state; called from the device's worker thread, one call
// at a time per device (calls for different devices may run at once).
class StateObserver {
 public:
  virtual ~StateObserver() = default;
  // After every poll or command; changed: status, values or last change differ from
  // the snapshot before.
  virtual void deviceUpdated(const DeviceSnapshot& snapshot, bool changed) = 0;
  // The device left the configuration (a reload dropped it) or the service stops.
  virtual void deviceRemoved(const std::string& id) { (void)id; }
};

}  // namespace service
