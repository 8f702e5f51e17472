// Changes from outside go through the zone editor's own checks, with its messages.
#include <gtest/gtest.h>

#include <cstring>

#include "service/service.h"
#include "service/settings_checks.h"

namespace {

// Day from 06:30 at 21.0..23.0, night from 22:00 at 17.0..19.0.
const sets kCurrent = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};

// Shows the structure's memory in order, so an expected result can be written as the eight bytes
// in a row, such as "06 30 22 00 52 56 4A 4E".
std::string bytes(const sets& s) {
  const auto* b = reinterpret_cast<const unsigned char*>(&s);
  std::string out;
  // Just enough for a space, two hex digits and the terminating null.
  char h[4];
  for (size_t i = 0; i < sizeof s; ++i) {
    std::snprintf(h, sizeof h, "%s%02X", i ? " " : "", b[i]);
    out += h;
  }
  return out;
}

// A field left out of the change keeps its current byte. Times are stored as their decimal digits,
// 21:15 as 21 15; a temperature as twice its value plus 40, so 20.5 gives 81, which is 0x51.
TEST(SettingsChecks, ChangesAreAppliedOrRefusedAsTheEditorWould) {
  using C = service::SettingsChange;
  struct Case {
    const char* what;
    C change;
    std::string result;  // the new bytes, or the start of the refusal
  } cases[] = {
      {"nothing", C{}, "06 30 22 00 52 56 4A 4E"},
      {"day on", C{.dayOn = "20.5"}, "06 30 22 00 51 56 4A 4E"},
      {"night start and off", C{.nightFrom = "21:15", .nightOff = "19.5"}, "06 30 21 15 52 56 4A 4F"},
      {"both zones", C{.dayFrom = "7:00", .dayOff = "24", .nightOn = "16"}, "07 00 22 00 52 58 48 4E"},
      {"off not above on", C{.dayOn = "23.0", .dayOff = "22.0"},
       "nappali zóna: Az alsó határ feljebb van mint a felső határ)"},
      {"too close", C{.nightOff = "17.5"}, "éjjeli zóna: Túl közel van egymáshoz az alsó es a felső határ"},
      {"hour", C{.dayFrom = "25:00"}, "nappali zóna: Hibás az óra beállítás ( 0 - 23 )"},
      {"above 99.5", C{.dayOff = "99.6"}, "nappali zóna: Túl magas hőmérséklet. (max. 99.5C°)"},
      {"tenths", C{.nightOn = "16.3"}, "éjjeli zóna: A homerseklethatar csak .0-ra vagy .5-re vegzodhet !"},
      {"night start near the day's", C{.nightFrom = "7:00"}, "éjjeli zóna: Az ejjeli időzóna kezdete túlközel"},
      {"longer than the field", C{.dayOn = "21.0000"}, "nappali zóna: túl hosszú érték: \"21.0000\""},
  };
  // Each case starts from kCurrent again, so the changes do not add up. The returned error decides
  // what is compared: a change accepted where a refusal was expected fails too, as its bytes are
  // not the message's text. Refusals are matched by their beginning.
  for (const Case& c : cases) {
    sets out{};
    std::string error = service::applyChange(kCurrent, c.change, out);
    if (error.empty())
      EXPECT_EQ(bytes(out), c.result) << c.what;
    else
      EXPECT_EQ(error.rfind(c.result, 0), 0u) << c.what << ": " << error;
  }
}

TEST(SettingsChecks, WholeSettingsPassOrNameTheFieldRefused) {
  EXPECT_EQ(service::settingsProblem(kCurrent), "");
  sets bad = kCurrent;
  // 0x57 is 87, thus 23.5 degrees, against the 23.0 of the off limit, 0x56.
  bad.be_1 = 0x57;  // day on above off
  // The on byte was changed, yet the message names the off temperature as the refused field and
  // gives the on temperature in brackets.
  EXPECT_EQ(service::settingsProblem(bad),
            "a nappali kikapcsolási hőmérséklet 23.0 C° (a bekapcsolási 23.5 C°): "
            "Az alsó határ feljebb van mint a felső határ)");
}

TEST(ServiceSummary, CountsStatusesInAFixedOrder) {
  using service::DeviceStatus;
  // The summary is checked on snapshots that carry a status and nothing else.
  auto snap = [](DeviceStatus s) {
    service::DeviceSnapshot d;
    d.status = s;
    return d;
  };
  EXPECT_EQ(service::summaryOf({}), "0 devices");
  EXPECT_EQ(service::summaryOf({snap(DeviceStatus::Ok)}), "1 device: 1 ok");
  // The silent device comes first in the list but second in the text. A status that no device has,
  // such as busy, is left out rather than counted as 0.
  EXPECT_EQ(service::summaryOf({snap(DeviceStatus::Silent), snap(DeviceStatus::Ok), snap(DeviceStatus::Ok),
                                snap(DeviceStatus::PortError), snap(DeviceStatus::Unknown)}),
            "5 devices: 2 ok, 1 silent, 1 port-error, 1 unknown");
}

}  // namespace
