// Keeping a device's clock within a tolerance of the PC's local time, as pure logic.
//
// The device shows only hour and minute, so one read places its offset within a
// minute: if it shows minute M while the PC's local time runs from L0 to L1 during the
// exchange, its offset d (device minus PC) lies in [M - L1, M + 1 min - L0). A read
// made just after the PC's minute changes thus tells whether the device is behind by
// more than those few seconds, and one made just before whether it is ahead. The
// keeper places the polls on such moments, one side after the other, and asks for a
// clock upload as soon as a read proves the device off by half the tolerance or more:
// the two probes then keep it within the tolerance, counting the exchange's own time.
//
// All times are microseconds since the epoch; the PC's local time of day comes from a
// function, so tests run whole simulated days (and summer-time changes) in no time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace service {

// The PC's local time of day, in seconds, at a moment given in epoch seconds.
using LocalSecondsOfDay = std::function<int(int64_t epochSeconds)>;

// The device's clock minus the PC's local time lies in [lowUs, highUs).
struct OffsetBound {
  int64_t lowUs;
  int64_t highUs;
  bool operator==(const OffsetBound&) const = default;
};

// One read: when its exchange ran, and the device's minute of the day (none: the
// clock bytes are no valid time).
struct ClockReading {
  int64_t startUs;
  int64_t endUs;
  std::optional<int> deviceMinute;
};

class ClockKeeper {
 public:
  ClockKeeper(int toleranceSeconds, LocalSecondsOfDay local);

  // What one read alone proves.
  OffsetBound boundOf(const ClockReading& r) const;
  // Takes a read into the bound (joined with the one before unless they disagree).
  void take(const ClockReading& r);
  // The clock is no valid time, or the bound proves it off by half the tolerance or more.
  bool mustSet() const;
  // The offset as far as the reads since the last upload prove it; none before a read.
  const std::optional<OffsetBound>& bound() const { return bound_; }
  bool clockValid() const { return valid_; }

  // The upload's frame ended at frameEndUs, carrying the minute that starts at boundaryUs.
  void clockSet(int64_t frameEndUs, int64_t boundaryUs);
  // Nothing is known any more (the device failed to answer, or was restarted).
  void forget();
  // The PC's real-time clock jumped by stepUs (NTP, an administrator): what is known is
  // moved onto its new times.
  void realTimeStepped(int64_t stepUs);

  // When the poll due at nominalUs should start instead: moved, by at most half the
  // interval (and never more than 30 s), onto the moment that probes the side of the
  // offset proven longest ago. readUs: how long a read takes.
  int64_t placePoll(int64_t nominalUs, int pollSeconds, int64_t readUs) const;
  // The first local minute boundary at least leadUs after nowUs: where an upload
  // started now can put its frame's end.
  int64_t boundaryAfter(int64_t nowUs, int64_t leadUs) const;
  // The PC's local minute of the day in effect at a moment.
  int localMinuteAt(int64_t us) const;

  // Extra width given to an earlier bound per microsecond of age before it is joined
  // with a new read (the device's clock drifts), in parts per million.
  static constexpr int64_t kDriftPpm = 1000;
  // How far a frame's end may be from the boundary it was aimed at, as far as the
  // bound after an upload counts it.
  static constexpr int64_t kSetSlackUs = 250'000;
  // How much later than a probe's a read may end (its time estimated wrong) and still
  // count as that side's probe.
  static constexpr int64_t kProbeSlackUs = 250'000;

 private:
  int64_t localUsOfDay(int64_t us) const;

  int64_t halfUs_;
  LocalSecondsOfDay local_;
  std::optional<OffsetBound> bound_;
  int64_t boundAtUs_ = 0;  // when bound_ was last narrowed
  bool valid_ = true;
  // When a read last probed the device not behind, and not ahead, by half the tolerance.
  int64_t behindCheckedUs_ = INT64_MIN, aheadCheckedUs_ = INT64_MIN;
};

}  // namespace service
