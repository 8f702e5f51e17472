// The zone editor's rules applied to whole settings and to changes from outside, with
// its own messages (UTF-8, on one line).
#pragma once

#include <string>

#include "service/commands.h"
#include "settings/records.h"

namespace service {

// Empty when both zones pass as the editor would take them unchanged; otherwise the
// first field it refuses, with its message.
std::string settingsProblem(const sets& s);

// Applies a change to the current settings: the day zone first (checked against the
// current night start), then the night zone (against the new day start), each only
// when one of its fields changes. Empty on success, with `out` the new settings.
std::string applyChange(const sets& current, const SettingsChange& change, sets& out);

}  // namespace service
