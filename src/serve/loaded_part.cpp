/*
 * Stands in for a part whose code is loaded on demand, forwarding calls to it once it exists.
 * check() does the loading; before that, apply(), status() and stop() do nothing or return empty
 * text. Device updates go through the relay from the start.
 */
#include "serve/loaded_part.h"

#include <utility>

namespace serve {

LoadedPart::LoadedPart(std::string tableName, std::string path, std::string entry)
    : name_(std::move(tableName)), path_(std::move(path)), entry_(std::move(entry)) {}

// Members are destroyed in reverse order, so part_ goes before module_, while the code of its
// destructor is still loaded.
LoadedPart::~LoadedPart() = default;

std::string LoadedPart::check(const service::PartTable& table) {
  // After a failed load part_ is still null, so the next check() tries again.
  if (!part_) {
    if (!table.table()) return {};
    std::string why;
    auto failed = [&] { return table.file() + ": [" + name_ + "]: a rész nem tölthető be: " + why; };
    module_ = platform::Module::open(path_, why);
    if (!module_) return failed();
    auto* make = reinterpret_cast<service::Part* (*)()>(module_->symbol(entry_.c_str(), why));
    if (!make) return failed();
    part_.reset(make());
    relay_.attach(part_->observer());
  }
  return part_->check(table);
}

void LoadedPart::apply(service::Service& service) {
  if (part_) part_->apply(service);
}

std::string LoadedPart::status() const { return part_ ? part_->status() : std::string(); }

void LoadedPart::stop() {
  if (part_) part_->stop();
}

void LoadedPart::Relay::deviceUpdated(const service::DeviceSnapshot& snapshot, bool changed) {
  std::lock_guard lock(mutex_);
  newest_.insert_or_assign(snapshot.id, snapshot);
  if (target_) target_->deviceUpdated(snapshot, changed);
}

void LoadedPart::Relay::deviceRemoved(const std::string& id) {
  std::lock_guard lock(mutex_);
  newest_.erase(id);
  if (target_) target_->deviceRemoved(id);
}

void LoadedPart::Relay::attach(service::StateObserver* target) {
  std::lock_guard lock(mutex_);
  // Known devices are replayed under the same lock that updates take, so none is missed between
  // the replay and setting the target. The target must not call back into the relay, as the mutex
  // is not recursive.
  if (target)
    for (const auto& [id, snapshot] : newest_) target->deviceUpdated(snapshot, true);
  target_ = target;
}

}  // namespace serve
