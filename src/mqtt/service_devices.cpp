/*
 * Adapts a service that may come and go to what the bridge asks for. `attach` sets or clears the
 * service pointer, and `snapshot` and `run` take a null one as having no devices. Changes go out
 * through `notify`, with a device's id or "" for the whole list; the receiver fetches the data
 * itself with `snapshot`. `mutex_` guards the callback and the poll intervals, while the pointer
 * is atomic.
 */
#include "mqtt/service_devices.h"

#include "service/state_json.h"

namespace mqtt {

DeviceView viewOf(const service::DeviceSnapshot& s) {
  DeviceView v;
  v.id = s.id;
  v.name = s.name;
  using service::DeviceStatus;
  // Except at Ok, earlier values are needed too. A silent device with values still answers at
  // failedPolls 1 and no longer at 2; with PortError it does not answer even at 1.
  v.answering = s.status == DeviceStatus::Ok || (s.failedPolls < 2 && s.values && s.status != DeviceStatus::PortError &&
                                                 s.status != DeviceStatus::Unknown);
  if (s.values) v.settings = s.values->settings;
  v.state = service::stateObject(s);
  return v;
}

void ServiceDevices::attach(service::Service* service) {
  // Stored before the notice, so that a receiver asking for a snapshot already sees the new
  // service.
  service_ = service;
  notify("");
}

void ServiceDevices::applied(const service::ServiceConfig& config) {
  {
    std::lock_guard lock(mutex_);
    pollSeconds_.clear();
    for (const service::DeviceConfig& d : config.devices) pollSeconds_[d.id] = d.pollSeconds;
  }
  notify("");
}

std::vector<DeviceView> ServiceDevices::snapshot() const {
  std::vector<DeviceView> out;
  // The pointer is read once, so it cannot turn null between test and use. The service is asked
  // before `mutex_` is taken.
  if (service::Service* s = service_)
    for (const service::DeviceSnapshot& snap : s->snapshots()) out.push_back(viewOf(snap));
  std::lock_guard lock(mutex_);
  for (DeviceView& v : out)
    if (auto it = pollSeconds_.find(v.id); it != pollSeconds_.end()) v.pollSeconds = it->second;
  return out;
}

// There is one place for a callback: a second call replaces the first.
void ServiceDevices::observe(std::function<void(const std::string&)> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void ServiceDevices::notify(const std::string& id) {
  std::function<void(const std::string&)> changed;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it runs without the lock: a callback that calls `snapshot` would otherwise
    // lock `mutex_` twice and hang.
    changed = changed_;
  }
  if (changed) changed(id);
}

void ServiceDevices::deviceUpdated(const service::DeviceSnapshot& snapshot, bool) { notify(snapshot.id); }

// Told while a reload is under way; applied() tells the list once it is whole again.
void ServiceDevices::deviceRemoved(const std::string&) {}

void ServiceDevices::run(const std::string& id, const Command& c, std::function<void(CommandOutcome)> done) {
  service::DeviceCommand command;
  switch (c.kind) {
    case CommandKind::Refresh: command.kind = service::DeviceCommand::Kind::ReadNow; break;
    case CommandKind::Clock: command.kind = service::DeviceCommand::Kind::SetClock; break;
    case CommandKind::Settings:
      command.kind = service::DeviceCommand::Kind::SetSettings;
      command.change = c.change;
      break;
  }
  service::Service* s = service_;
  // `done` is captured by copy, because the refusal below still needs it.
  const bool taken = s && s->submit(id, command, [done](const service::CommandResult& r) {
    done(CommandOutcome{r.ok, r.error, r.settings});
  });
  // No service and a refused command get the same answer, given before `run` returns.
  if (!taken) done(CommandOutcome{false, "a mikrogép nincs a beállításban", std::nullopt});
}

}  // namespace mqtt
