/*
 * Folds the stream of device snapshots into one record per device, then passes each event on.
 * deviceUpdated and deviceRemoved do their bookkeeping and copy the listener under the mutex, but
 * call the listener and next_ after releasing it, so either may call offsets() or counts() without
 * a deadlock. The readers return copies.
 */
#include "web/records.h"

#include <algorithm>

namespace web {
namespace {

// Two missing changes are the same. The time is compared too, so a second clock set with the same
// text counts as new.
bool sameChange(const std::optional<service::DeviceChange>& a, const std::optional<service::DeviceChange>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->kind == b->kind && a->atUs == b->atUs && a->text == b->text);
}

}  // namespace

uint64_t DeviceRecords::listen(Listener listener) {
  std::lock_guard<std::mutex> hold(mutex_);
  listener_ = std::move(listener);
  // Tickets start at 1, and only the newest one matches in unlisten: after tickets 1 and 2,
  // unlisten(1) does nothing.
  return ++ticket_;
}

void DeviceRecords::unlisten(uint64_t ticket) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (ticket == ticket_) listener_ = nullptr;
}

void DeviceRecords::deviceUpdated(const service::DeviceSnapshot& s, bool changed) {
  Listener tell;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Record& r = records_[s.id];
    // A snapshot can come again without a new poll; the poll time keeps one poll from being
    // counted twice.
    if (s.polledAtUs && s.polledAtUs != r.polledAtUs) {
      ++r.counts.polls[service::statusName(s.status)];
      if (s.status == service::DeviceStatus::Ok) r.counts.lastGoodPollUs = s.polledAtUs;
      if (s.clockOffset) {
        const double low = static_cast<double>(s.clockOffset->lowUs) / 1e6;
        const double high = static_cast<double>(s.clockOffset->highUs) / 1e6;
        // Integer division numbers the stretches: polls at 10 s and 299 s share stretch 0 and
        // widen one point, while 300 s opens stretch 1.
        if (!r.offsets.empty() && r.offsets.back().atUs / kStretchUs == *s.polledAtUs / kStretchUs) {
          OffsetPoint& p = r.offsets.back();
          p.atUs = *s.polledAtUs;
          p.low = std::min(p.low, low);
          p.high = std::max(p.high, high);
        } else {
          // One point per stretch and the trimming below keep about 288 points for a day.
          r.offsets.push_back({*s.polledAtUs, low, high});
        }
        while (!r.offsets.empty() && r.offsets.front().atUs < *s.polledAtUs - kHistoryUs) r.offsets.pop_front();
      }
    }
    r.polledAtUs = s.polledAtUs;
    // Snapshots go on carrying their last change, so it is counted only when it differs from the
    // one remembered.
    if (s.lastChange && !sameChange(s.lastChange, r.lastChange)) {
      switch (s.lastChange->kind) {
        case service::DeviceChange::Kind::ClockSet: ++r.counts.clockSets; break;
        case service::DeviceChange::Kind::SettingsUploaded: ++r.counts.uploads; break;
        case service::DeviceChange::Kind::VerifyFailed: ++r.counts.verifyFailures; break;
      }
    }
    r.lastChange = s.lastChange;
    tell = listener_;
    ++version_;
  }
  if (tell) tell(s.id, &s);
  if (next_) next_->deviceUpdated(s, changed);
}

void DeviceRecords::deviceRemoved(const std::string& id) {
  Listener tell;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The counts go with the record: a device that comes back under the same id starts from zero.
    records_.erase(id);
    tell = listener_;
    ++version_;
  }
  if (tell) tell(id, nullptr);
  if (next_) next_->deviceRemoved(id);
}

std::vector<OffsetPoint> DeviceRecords::offsets(const std::string& id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = records_.find(id);
  if (it == records_.end()) return {};
  return {it->second.offsets.begin(), it->second.offsets.end()};
}

std::map<std::string, DeviceCounts> DeviceRecords::counts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::map<std::string, DeviceCounts> out;
  for (const auto& [id, r] : records_) out[id] = r.counts;
  return out;
}

}  // namespace web
