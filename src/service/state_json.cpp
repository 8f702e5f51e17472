/*
 * Turns a device snapshot into one ordered JSON object, writing null where a value is absent so
 * that the service's own keys are present in every case.
 */
#include "service/state_json.h"

#include <cmath>

#include "platform/clock.h"
#include "report/readings.h"

namespace service {
namespace {

// Seconds to a tenth: the bound is never finer than the exchange's own time.
double tenths(int64_t us) { return std::round(static_cast<double>(us) / 100'000.0) / 10.0; }

}  // namespace

nlohmann::ordered_json stateObject(const DeviceSnapshot& s) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // The assignment replaces the whole object, so it must come before the service's keys are added.
  if (s.values) o = report::settingsObject(s.values->settings, s.values->clock);
  o["status"] = statusName(s.status);
  o["reason"] = s.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s.reason);
  o["polled_at"] = s.polledAtUs ? nlohmann::ordered_json(platform::isoLocalTime(*s.polledAtUs)) : nullptr;
  // Both bounds go from microseconds to seconds, so 1,234,567 is written as 1.2.
  if (s.clockOffset)
    o["clock_offset_seconds"] = {tenths(s.clockOffset->lowUs), tenths(s.clockOffset->highUs)};
  else
    o["clock_offset_seconds"] = nullptr;
  if (s.lastChange)
    o["last_change"] = {{"kind", changeKindName(s.lastChange->kind)},
                        {"at", platform::isoLocalTime(s.lastChange->atUs)},
                        {"text", s.lastChange->text}};
  else
    o["last_change"] = nullptr;
  return o;
}

}  // namespace service
