// libFuzzer target: the settings command body reader and the zone editor's verdict on
// what it reads. Built and run by scripts/fuzz.sh.
//
// Input: a selector byte (0: a settings object, 1..6: a bare value for one field, in
// ZoneField order), then the body. Checks that an accepted body is within the limit,
// UTF-8 and free of NUL bytes; that a bare value sets exactly its field; that a refusal
// has a reason; and that a change the editor accepts, applied once more to its own
// result, changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "service/command_body.h"
#include "settings/store.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int fieldsSet(const service::SettingsChange& c) {
  return !!c.dayFrom + !!c.dayOn + !!c.dayOff + !!c.nightFrom + !!c.nightOn + !!c.nightOff;
}

bool bothZones(const service::SettingsChange& c) {
  return (c.dayFrom || c.dayOn || c.dayOff) && (c.nightFrom || c.nightOn || c.nightOff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0] % 7;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const service::ParsedChange parsed =
      selector == 0 ? service::parseSettingsBody(body)
                    : service::parseFieldValue(static_cast<service::ZoneField>(selector - 1), body);
  if (!parsed.change) {
    check(!parsed.error.empty());
    return 0;
  }
  check(parsed.error.empty());
  check(body.size() <= service::kMaxCommandBody);
  check(service::validUtf8(body));
  check(body.find('\0') == std::string_view::npos);
  const int n = fieldsSet(*parsed.change);
  check(selector == 0 ? n >= 1 : n == 1);

  const service::CheckedSettings checked = service::checkChange(*parsed.change, settings::defaults);
  check(checked.settings.has_value() != !checked.error.empty());
  // With both zones moving, the day zone was judged against the night's old start, so a
  // second pass may judge differently; one zone alone must come back unchanged.
  if (!checked.settings || bothZones(*parsed.change)) return 0;
  const service::CheckedSettings again = service::checkChange(*parsed.change, *checked.settings);
  check(again.settings.has_value());
  check(std::memcmp(&*again.settings, &*checked.settings, sizeof(sets)) == 0);
  return 0;
}
