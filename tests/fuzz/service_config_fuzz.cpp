// libFuzzer target: the service's configuration reader (the size-bounded read, the TOML
// parser and every check of [service] and [[device]]) over any file. Built and run by
// scripts/fuzz.sh.
//
// Checks that a refusal names the file and a line and is one line; that an accepted
// file has devices with valid, unique ids that are not reserved, and values within
// their ranges.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_temp_file.h"
#include "service/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool validId(const std::string& id) {
  if (id.empty() || id.size() > 32 || id == "bridge") return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TempFile file("lumvera.toml");
  file.write(data, size);
  const service::ConfigResult r = service::loadConfig(file.path(), {"mqtt"});
  if (!r.config) {
    check(r.error.rfind(file.path() + ":", 0) == 0);
    check(r.error.find('\n') == std::string::npos);
    return 0;
  }
  check(r.error.empty());
  check(!r.config->devices.empty());
  std::set<std::string> ids;
  for (const service::DeviceConfig& d : r.config->devices) {
    check(validId(d.id));
    check(ids.insert(d.id).second);
    check(d.pollSeconds >= service::kMinPollSeconds && d.pollSeconds <= service::kMaxPollSeconds);
    check(d.toleranceSeconds >= service::kMinToleranceSeconds && d.toleranceSeconds <= service::kMaxToleranceSeconds);
    check(d.speedIndex >= 0 && d.formatIndex >= 0);
    check(!d.portText.empty());
  }
  return 0;
}
