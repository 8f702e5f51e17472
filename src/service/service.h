// The service: one worker per configured device, all in parallel, and what the parts
// beside it (service/part.h) and the service manager need: per-device state, commands,
// a one-line summary and a check that every worker is alive.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/commands.h"
#include "service/config.h"
#include "service/device_state.h"
#include "service/log.h"
#include "service/part_status.h"
#include "service/worker.h"

namespace service {

struct ServiceOptions {
  std::string tracePath;   // empty: no trace
  std::string traceTitle;  // "lumvera 1.1.0 serve"
};

// "3 devices: 2 ok, 1 silent" from the snapshots, statuses in a fixed order.
std::string summaryOf(const std::vector<DeviceSnapshot>& snapshots);

class Service {
 public:
  Service(Logger& log, ServiceOptions options, StateObserver* observer = nullptr);
  ~Service();  // stops every worker
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts a worker for every device of the configuration (the time zone is put in
  // force first). Call once.
  void start(ServiceConfig config);
  // Puts a new configuration in force: workers of devices that left or changed stop
  // (after their exchange under way), new and changed ones start, the others run on.
  void reconfigure(ServiceConfig config);
  // Stops every worker and waits for them.
  void stop();

  // A copy, taken under the lock that guards its replacement at a reload, so that any
  // thread may ask.
  ServiceConfig config() const;
  Logger& logger() const { return log_; }
  // What the parts tell each other (service/part_status.h).
  PartStatus& partStatus() { return partStatus_; }
  std::vector<DeviceSnapshot> snapshots() const;
  std::optional<DeviceSnapshot> snapshot(const std::string& id) const;
  // Queues a command for a device; false (and no answer) when there is no such device.
  bool submit(const std::string& id, DeviceCommand command, CommandDone done);
  // "3 devices: 2 ok, 1 silent".
  std::string summary() const { return summaryOf(snapshots()); }
  // Every worker's thread runs and none is stuck.
  bool allAlive() const;

 private:
  void applyZone(const std::string& zone);

  Logger& log_;
  ServiceOptions options_;
  StateObserver* observer_;
  ServiceConfig config_;      // replaced by start() and reconfigure(), on one thread, under mutex_
  ClockSteps steps_{log_};    // before the workers, which listen to it
  mutable std::mutex mutex_;  // guards workers_ and config_ against the parts' threads
  std::vector<std::unique_ptr<Worker>> workers_;
  PartStatus partStatus_;
};

}  // namespace service
