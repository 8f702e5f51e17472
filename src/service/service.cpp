/*
 * Owns one worker per configured device and starts, replaces and stops them as the configuration
 * changes. The list and the configuration are shared with callers from other threads, so lookups,
 * snapshots and commands take the mutex. Stopping follows one pattern: workers are moved out of
 * the list under the lock, asked to stop together, then joined without it, so a long exchange in
 * one does not block queries about the others.
 */
#include "service/service.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "platform/clock.h"

namespace service {

Service::Service(Logger& log, ServiceOptions options, StateObserver* observer)
    : log_(log), options_(std::move(options)), observer_(observer) {}

Service::~Service() { stop(); }

void Service::applyZone(const std::string& zone) {
  if (!platform::useTimeZone(zone)) log_.log(LogLevel::Error, "", "az időzóna nem használható: " + zone);
}

void Service::start(ServiceConfig config) {
  applyZone(config.timezone);
  std::lock_guard<std::mutex> hold(mutex_);
  config_ = std::move(config);
  for (const DeviceConfig& d : config_.devices) {
    workers_.push_back(
        std::make_unique<Worker>(d, WorkerEnv{&log_, observer_, options_.tracePath, options_.traceTitle, &steps_}));
    workers_.back()->start();
  }
}

// For example, with a, b and c running, a file holding a unchanged, b with a new poll time and d
// stops b and c, reports only c as removed, and leaves a, a new b and a new d in that order.
void Service::reconfigure(ServiceConfig config) {
  if (config.timezone != config_.timezone) applyZone(config.timezone);
  auto configured = [&config](const DeviceConfig& c) {
    return std::any_of(config.devices.begin(), config.devices.end(), [&](const DeviceConfig& d) { return d == c; });
  };
  // Only the workers of devices that left or changed are taken out; the others stay in
  // place, so that their snapshots and commands never miss while the leaving ones end.
  std::vector<std::unique_ptr<Worker>> leaving;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto stays =
        std::stable_partition(workers_.begin(), workers_.end(), [&](const auto& w) { return configured(w->config()); });
    std::move(stays, workers_.end(), std::back_inserter(leaving));
    workers_.erase(stays, workers_.end());
  }
  // All stopped at once, so that no device waits for another's exchange.
  for (auto& w : leaving) w->requestStop();
  for (auto& w : leaving) {
    w->join();
    const std::string id = w->config().id;
    bool stays =
        std::any_of(config.devices.begin(), config.devices.end(), [&](const DeviceConfig& d) { return d.id == id; });
    if (!stays) {
      log_.log(LogLevel::Info, id, "kikerült a beállításokból");
      if (observer_) observer_->deviceRemoved(id);
    }
  }
  // The old workers are destroyed before a replacement for the same device is created.
  leaving.clear();
  std::lock_guard<std::mutex> hold(mutex_);
  // In the file's order: the kept workers and new ones for the rest.
  std::vector<std::unique_ptr<Worker>> next;
  for (const DeviceConfig& d : config.devices) {
    // An equal id is enough here, as the workers left in the list have a configuration equal to
    // the new one. Entries moved out earlier in this loop are null, hence the test of w.
    auto it =
        std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w && w->config().id == d.id; });
    if (it != workers_.end()) {
      next.push_back(std::move(*it));
      continue;
    }
    next.push_back(
        std::make_unique<Worker>(d, WorkerEnv{&log_, observer_, options_.tracePath, options_.traceTitle, &steps_}));
    next.back()->start();
  }
  workers_.swap(next);
  config_ = std::move(config);
}

ServiceConfig Service::config() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return config_;
}

void Service::stop() {
  // Emptying the list under the lock makes a second call, such as the destructor's after an
  // explicit stop(), find nothing to do.
  std::vector<std::unique_ptr<Worker>> all;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all) w->requestStop();
  for (auto& w : all) w->join();
}

std::vector<DeviceSnapshot> Service::snapshots() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<DeviceSnapshot> out;
  for (const auto& w : workers_) out.push_back(w->snapshot());
  return out;
}

std::optional<DeviceSnapshot> Service::snapshot(const std::string& id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& w : workers_)
    if (w->config().id == id) return w->snapshot();
  return std::nullopt;
}

bool Service::submit(const std::string& id, DeviceCommand command, CommandDone done) {
  // Held across the hand-over so that reconfigure() cannot take the worker out between finding it
  // and giving it the command. With no such id, done is dropped uncalled.
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& w : workers_) {
    if (w->config().id == id) {
      w->submit(std::move(command), std::move(done));
      return true;
    }
  }
  return false;
}

bool Service::allAlive() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // True for an empty list too, so a service with no devices counts as alive.
  return std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->alive(); });
}

std::string summaryOf(const std::vector<DeviceSnapshot>& snapshots) {
  constexpr DeviceStatus order[] = {DeviceStatus::Ok,   DeviceStatus::Silent,    DeviceStatus::BadReply,
                                    DeviceStatus::Busy, DeviceStatus::PortError, DeviceStatus::Unknown};
  std::map<DeviceStatus, int> counts;
  for (const DeviceSnapshot& s : snapshots) ++counts[s.status];
  std::string out = std::to_string(snapshots.size()) + (snapshots.size() == 1 ? " device" : " devices");
  std::string parts;
  // Two Ok and one Silent give "3 devices: 2 ok, 1 silent"; a status nobody has is skipped, and no
  // snapshots at all give just "0 devices".
  for (DeviceStatus s : order)
    if (counts[s] > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(counts[s]) + " " + statusName(s);
  return parts.empty() ? out : out + ": " + parts;
}

}  // namespace service
