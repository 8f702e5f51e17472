// An optional part of the service (the MQTT bridge, the web server): it reads its own
// table of the configuration file and lives beside the workers for the whole run.
//
// The caller of serveMain creates its parts and keeps them until serveMain returns.
// serveMain calls each part, always from the main thread, in this order:
//
//   check(table)    at the start, before anything runs; at every reload, before the
//                   new file is put in force. A fault refuses the whole file (exit 2 at
//                   the start, the old configuration kept at a reload).
//   observer()      once, before the first worker starts.
//   apply(service)  after the workers of the checked file are in place: at the start
//                   and after every accepted reload.
//   status()        whenever the status line is formed (systemd's STATUS=).
//   stop()          once, before the workers stop; nothing is called after it.
//
// check() is only followed by apply() when every part accepted the same file, so a
// part keeps what its last check() read and apply() puts that in force. Parts tell each
// other about themselves through service.partStatus(), never directly.
#pragma once

#include <string>
#include <string_view>

#include "service/config_file.h"

namespace service {

class Service;
class StateObserver;

class Part {
 public:
  virtual ~Part() = default;

  // The name of its table in the configuration file: "mqtt" reads [mqtt].
  virtual std::string_view tableName() const = 0;
  // "" accepts the table (table.table() is nullptr when the file has none); otherwise
  // the fault, as table.fault() words it.
  virtual std::string check(const PartTable& table) = 0;
  // Told about every device's state, from the workers' threads, for the whole run;
  // nullptr: nothing to tell.
  virtual StateObserver* observer() { return nullptr; }
  // Puts in force what the last check() accepted. `service` lives until stop() returns.
  virtual void apply(Service& service) = 0;
  // What the part adds to the status line ("broker connected"); empty: nothing.
  virtual std::string status() const { return {}; }
  // The service stops: the part lets go of the service.
  virtual void stop() {}
};

}  // namespace service
