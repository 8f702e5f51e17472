// What the web part remembers of the devices beyond their latest snapshot: the clock
// offset of the last 24 hours, the counts behind the metrics, and who to tell of each
// new state (the event streams).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/device_state.h"

namespace web {

// The proven range of one stretch of the offset history (device minus PC, seconds).
struct OffsetPoint {
  int64_t atUs = 0;  // the stretch's last poll
  double low = 0, high = 0;
};

struct DeviceCounts {
  std::map<std::string, uint64_t> polls;  // by status name
  uint64_t clockSets = 0, uploads = 0, verifyFailures = 0;
  std::optional<int64_t> lastGoodPollUs;
};

class DeviceRecords final : public service::StateObserver {
 public:
  static constexpr int64_t kStretchUs = 300'000'000;          // one point per five minutes
  static constexpr int64_t kHistoryUs = 24LL * 3600'000'000;  // a day

  // Called with every new snapshot, and with null when the device is gone.
  using Listener = std::function<void(const std::string& id, const service::DeviceSnapshot* snapshot)>;

  // `next` (may be null) is told everything after the records.
  explicit DeviceRecords(service::StateObserver* next = nullptr) : next_(next) {}
  void setNext(service::StateObserver* next) { next_ = next; }
  // Makes `listener` the one told; returns its ticket for unlisten.
  uint64_t listen(Listener listener);
  // Drops the listener of `ticket`, unless another one came since (a server that takes
  // over from one that stops).
  void unlisten(uint64_t ticket);

  void deviceUpdated(const service::DeviceSnapshot& snapshot, bool changed) override;
  void deviceRemoved(const std::string& id) override;

  std::vector<OffsetPoint> offsets(const std::string& id) const;
  // Counts every snapshot and removal: what was made from the snapshots at one count
  // is current while the count stays.
  uint64_t version() const { return version_.load(); }
  // A new configuration is in force: names and the list of devices may differ.
  void touch() { ++version_; }
  std::map<std::string, DeviceCounts> counts() const;

 private:
  struct Record {
    std::optional<int64_t> polledAtUs;
    std::optional<service::DeviceChange> lastChange;
    DeviceCounts counts;
    std::deque<OffsetPoint> offsets;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Record> records_;
  Listener listener_;
  uint64_t ticket_ = 0;
  service::StateObserver* next_;
  std::atomic<uint64_t> version_{0};
};

}  // namespace web
