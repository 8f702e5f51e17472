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
  // Checks what the service does not read itself (the [mqtt] table) in the configuration
  // file, before anything starts and at each reload before the new file is put in force;
  // an error text refuses the file as a configuration error does.
  std::function<std::string(const std::string& path)> check;
  // After a reload put a new configuration in force.
  std::function<void(Service&)> reloaded;
};

// The options after "serve"; returns the exit code (0 after a stop signal, 2 for a
// usage or configuration error, 4 when the trace file cannot be written).
int serveMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const ServeHooks& hooks = {});

}  // namespace service
