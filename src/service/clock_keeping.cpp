#include "service/clock_keeping.h"

#include <algorithm>
#include <cstdlib>

namespace service {
namespace {

constexpr int64_t kSecondUs = 1'000'000, kMinuteUs = 60 * kSecondUs;

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

}  // namespace

ClockKeeper::ClockKeeper(int toleranceSeconds, LocalSecondsOfDay local)
    : halfUs_(toleranceSeconds * kSecondUs / 2), local_(std::move(local)) {}

int64_t ClockKeeper::localUsOfDay(int64_t us) const {
  const int64_t seconds = floorDiv(us, kSecondUs);
  return static_cast<int64_t>(local_(seconds)) * kSecondUs + (us - seconds * kSecondUs);
}

int ClockKeeper::localMinuteAt(int64_t us) const { return static_cast<int>(localUsOfDay(us) / kMinuteUs); }

OffsetBound ClockKeeper::boundOf(const ClockReading& r) const {
  const int64_t local0 = localUsOfDay(r.startUs);
  const int64_t pcMinute = local0 / kMinuteUs;
  // The device's minute the short way round midnight from the PC's.
  int64_t ahead = floorMod(*r.deviceMinute - pcMinute + 720, 1440) - 720;
  const int64_t deviceStart = (pcMinute + ahead) * kMinuteUs;
  return {deviceStart - local0 - (r.endUs - r.startUs), deviceStart + kMinuteUs - local0};
}

void ClockKeeper::take(const ClockReading& r) {
  valid_ = r.deviceMinute.has_value();
  if (!valid_) {
    bound_.reset();
    return;
  }
  OffsetBound b = boundOf(r);
  // A side counts as probed only by a read as close to the boundary as the probe: one
  // that merely proves it under the whole tolerance says nothing of the half that
  // decides an upload, and would keep that side's probe from ever being placed.
  const int64_t probed = halfUs_ + (r.endUs - r.startUs) + kProbeSlackUs;
  if (b.lowUs > -probed) behindCheckedUs_ = r.startUs;
  if (b.highUs < probed) aheadCheckedUs_ = r.startUs;
  if (bound_) {
    // Each bound holds at some moment of its read: apart by at most this much.
    const int64_t age = std::max<int64_t>(0, r.endUs - boundAtUs_);
    const int64_t widen = age / 1'000'000 * kDriftPpm + age % 1'000'000 * kDriftPpm / 1'000'000;
    OffsetBound joined{std::max(b.lowUs, bound_->lowUs - widen), std::min(b.highUs, bound_->highUs + widen)};
    // An empty meet: the device's clock changed (or drifted faster than allowed), so
    // only the new read counts.
    if (joined.lowUs < joined.highUs) b = joined;
  }
  bound_ = b;
  boundAtUs_ = r.startUs;
}

bool ClockKeeper::mustSet() const {
  if (!valid_) return true;
  return bound_ && (bound_->lowUs >= halfUs_ || bound_->highUs <= -halfUs_);
}

void ClockKeeper::clockSet(int64_t frameEndUs, int64_t boundaryUs) {
  // The device starts the minute when the frame's last byte arrives.
  const int64_t offset = boundaryUs - frameEndUs;
  bound_ = OffsetBound{offset - kSetSlackUs, offset + kSetSlackUs};
  boundAtUs_ = frameEndUs;
  valid_ = true;
}

void ClockKeeper::realTimeStepped(int64_t stepUs) {
  // The same moments now have other real times, and the PC's local time moved against
  // the device's by the step.
  if (bound_) bound_ = OffsetBound{bound_->lowUs - stepUs, bound_->highUs - stepUs};
  boundAtUs_ += stepUs;
  for (int64_t* at : {&behindCheckedUs_, &aheadCheckedUs_})
    if (*at != INT64_MIN) *at += stepUs;
}

void ClockKeeper::forget() {
  bound_.reset();
  valid_ = true;
  behindCheckedUs_ = aheadCheckedUs_ = INT64_MIN;
}

int64_t ClockKeeper::placePoll(int64_t nominalUs, int pollSeconds, int64_t readUs) const {
  const int64_t window = std::min<int64_t>(30 * kSecondUs, pollSeconds * kSecondUs / 2);
  // Behind: the read starts half the tolerance after a minute boundary. Ahead: it ends
  // half the tolerance before one.
  const bool probeBehind = behindCheckedUs_ <= aheadCheckedUs_;
  const int64_t phase = floorMod(probeBehind ? halfUs_ : -halfUs_ - readUs, kMinuteUs);
  const int64_t minuteStart = nominalUs - localUsOfDay(nominalUs) % kMinuteUs;
  int64_t best = nominalUs, bestDistance = window + 1;
  for (int64_t k = -1; k <= 1; ++k) {
    const int64_t slot = minuteStart + phase + k * kMinuteUs;
    const int64_t distance = std::llabs(slot - nominalUs);
    if (distance < bestDistance) {
      best = slot;
      bestDistance = distance;
    }
  }
  return bestDistance <= window ? best : nominalUs;
}

int64_t ClockKeeper::boundaryAfter(int64_t nowUs, int64_t leadUs) const {
  const int64_t earliest = nowUs + leadUs;
  const int64_t intoMinute = localUsOfDay(earliest) % kMinuteUs;
  return intoMinute == 0 ? earliest : earliest - intoMinute + kMinuteUs;
}

}  // namespace service
