/*
 * Turns status and change-kind enumerators into fixed words, returned as string literals that stay
 * valid for the whole run.
 */
#include "service/device_state.h"

namespace service {

const char* statusName(DeviceStatus s) {
  switch (s) {
    case DeviceStatus::Unknown: return "unknown";
    case DeviceStatus::Ok: return "ok";
    case DeviceStatus::Silent: return "silent";
    case DeviceStatus::BadReply: return "bad-reply";
    case DeviceStatus::Busy: return "busy";
    case DeviceStatus::PortError: return "port-error";
  }
  // Reached only by a value outside the enumerators, which then reads as not polled yet.
  return "unknown";
}

const char* changeKindName(DeviceChange::Kind k) {
  switch (k) {
    case DeviceChange::Kind::ClockSet: return "clock-set";
    case DeviceChange::Kind::SettingsUploaded: return "settings-uploaded";
    case DeviceChange::Kind::VerifyFailed: return "verify-failed";
  }
  return "";
}

}  // namespace service
