// `lumvera serve`: the service in the foreground until SIGTERM or SIGINT, SIGHUP
// reading the configuration again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace service {

class Service;
class StateObserver;

// Where a supervisor hooks in: observer is told every device's state (the MQTT bridge); ready once the configuration is
// loaded and every worker started; tick every tickUs while running (0: never, so that nothing but the workers' own
// timers wakes the process); stopping before the workers are stopped.
struct ServeHooks {
  StateObserver* observer = nullptr;
  std::function<void(Service&)> ready;
  std::function<void(Service&)> tick;
  int64_t tickUs = 0;
  std::function<void(Service&)> stopping;
};

// The options after "serve"; returns the exit code (0 after a stop signal, 2 for a
// usage or configuration error, 4 when the trace file cannot be written).
int serveMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const ServeHooks& hooks = {});

}  // namespace service
