// `lumvera serve` with its MQTT bridge: the service as it is, and, when the configuration
// file has an [mqtt] table, the bridge beside it for as long as it runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "service/serve.h"

namespace mqtt {

// The options after "serve"; the exit codes of service::serveMain. A fault in the [mqtt]
// table is a configuration error like any other: exit 2 at the start, the old
// configuration kept at a reload. `hooks` (the service manager's) run as well; while
// the bridge runs, the service's summary says whether the broker is connected.
int serveWithBridge(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                    service::ServeHooks hooks = {});

}  // namespace mqtt
