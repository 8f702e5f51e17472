#include "service/device_state.h"

namespace service {

const char* statusName(DeviceStatus s) {
  switch (s) {
    case DeviceStatus::unknown: return "unknown";
    case DeviceStatus::ok: return "ok";
    case DeviceStatus::silent: return "silent";
    case DeviceStatus::badReply: return "bad-reply";
    case DeviceStatus::busy: return "busy";
    case DeviceStatus::portError: return "port-error";
  }
  return "unknown";
}

const char* changeKindName(DeviceChange::Kind k) {
  switch (k) {
    case DeviceChange::Kind::clockSet: return "clock-set";
    case DeviceChange::Kind::settingsUploaded: return "settings-uploaded";
    case DeviceChange::Kind::verifyFailed: return "verify-failed";
  }
  return "";
}

}  // namespace service
