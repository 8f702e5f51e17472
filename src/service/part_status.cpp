/*
 * Keeps one reader function per name in a map and calls it under the same mutex that guards the
 * map.
 */
#include "service/part_status.h"

namespace service {

void PartStatus::tell(std::string_view name, Reader reader) {
  std::lock_guard hold(mutex_);
  readers_.insert_or_assign(std::string(name), std::move(reader));
}

void PartStatus::withdraw(std::string_view name) {
  Reader gone;  // destroyed outside the lock
  // Waits for a read under way, since read() calls the reader with this mutex held.
  std::lock_guard hold(mutex_);
  if (auto it = readers_.find(name); it != readers_.end()) {
    gone = std::move(it->second);
    readers_.erase(it);
  }
}

std::optional<bool> PartStatus::read(std::string_view name) const {
  std::lock_guard hold(mutex_);
  const auto it = readers_.find(name);
  if (it == readers_.end()) return std::nullopt;
  return it->second();
}

}  // namespace service
