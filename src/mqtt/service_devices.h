// The service as the bridge sees it: its device snapshots turned into device views, its
// state observer calls turned into change notices, and commands handed to its workers.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "mqtt/device_view.h"
#include "service/config.h"
#include "service/device_state.h"
#include "service/service.h"

namespace mqtt {

// A device's view from the service's snapshot. Online while it answers: it answered the
// last poll, or only one poll since failed (busy, silent or a bad reply); a port that
// fails is offline at once.
DeviceView viewOf(const service::DeviceSnapshot& s);

class ServiceDevices final : public Devices, public service::StateObserver {
 public:
  // The service to ask; until then there are no devices.
  void attach(service::Service* service);
  // A configuration is in force (called on the service's main thread after each start
  // or reload): the devices' poll intervals, and the notice that the list may have
  // changed. Devices leave the bridge's list only then, never half-way through a reload.
  void applied(const service::ServiceConfig& config);

  std::vector<DeviceView> snapshot() const override;
  void observe(std::function<void(const std::string& id)> changed) override;
  void run(const std::string& id, const Command& command, std::function<void(CommandOutcome)> done) override;

  void deviceUpdated(const service::DeviceSnapshot& snapshot, bool changed) override;
  void deviceRemoved(const std::string& id) override;

 private:
  void notify(const std::string& id);

  std::atomic<service::Service*> service_{nullptr};
  mutable std::mutex mutex_;
  std::function<void(const std::string&)> changed_;
  std::map<std::string, int> pollSeconds_;
};

}  // namespace mqtt
