/*
 * Runs the service through hooks that keep an MQTT bridge in step with the configuration file's
 * [mqtt] table. The check hook reads the table into `pending`; ready and reloaded pass it to
 * `apply`, which compares it with `running` and then keeps, replaces or drops the bridge. The
 * bridge reaches the devices through `devices`, which has the service from ready until stopping.
 */
#include "mqtt/serve_bridge.h"

#include <memory>
#include <optional>

#include <toml++/toml.h>

#include "mqtt/bridge.h"
#include "mqtt/config.h"
#include "mqtt/service_devices.h"
#include "service/log.h"
#include "service/serve.h"
#include "service/service.h"

namespace mqtt {
namespace {

// One reading of the table. `pending` holds the last one that was read without error, `running`
// the one the present bridge was built from.
struct Checked {
  std::optional<Config> config;  // empty: no [mqtt] table
  std::vector<std::string> warnings;
};

// The [mqtt] table of the file: "" and `out` on success, the error otherwise.
std::string readTable(const std::string& path, Checked& out) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    // The service's own reading of the file reports this.
    return path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
  }
  const toml::node* node = root.get("mqtt");
  // A file without the table is no error: `out` stays empty, and `apply` takes that as "no
  // bridge".
  if (!node) return {};
  const toml::table* table = node->as_table();
  if (!table) return path + ":" + std::to_string(node->source().begin.line) + ": mqtt: tábla kell ([mqtt])";
  ConfigResult r = parseConfig(*table, path);
  if (!r.config) return r.error;
  out.config = std::move(r.config);
  out.warnings = std::move(r.warnings);
  return {};
}

// Decides whether a reload restarts the bridge, so a setting left out here would change without
// effect. The password is compared beside its file's name, so a new password under the same name
// counts as a change.
bool operator==(const Config& a, const Config& b) {
  return a.tls == b.tls && a.host == b.host && a.port == b.port && a.clientId == b.clientId &&
         a.baseTopic == b.baseTopic && a.discoveryPrefix == b.discoveryPrefix && a.username == b.username &&
         a.passwordFile == b.passwordFile && a.caFile == b.caFile && a.password == b.password;
}

}  // namespace

int serveWithBridge(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, service::ServeHooks outer) {
  ServiceDevices devices;
  std::unique_ptr<Bridge> bridge;
  service::Logger* logger = nullptr;
  Checked pending, running;
  // Lines are dropped until the first `apply` has set `logger`. The number is cast straight to
  // LogLevel, so both must count levels alike.
  auto sink = [&logger](int priority, const std::string& line) {
    if (logger) logger->log(static_cast<service::LogLevel>(priority), "", line);
  };
  // Starts, keeps or replaces the bridge for what the file says now.
  auto apply = [&](service::Service& s) {
    logger = &s.logger();
    for (const std::string& w : pending.warnings) logger->log(service::LogLevel::warning, "", "mqtt: " + w);
    // Equal when both are empty or both hold equal tables. The has_value() comparison comes first,
    // so `*running.config` is read only when it exists.
    const bool same = pending.config.has_value() == running.config.has_value() &&
                      (!pending.config || *pending.config == *running.config);
    if (same && (bridge || !pending.config)) return;
    // The summary function holds a bare pointer to the bridge, so it has to go before the bridge
    // does. The old bridge is destroyed before the new one is made.
    s.setSummaryPart(nullptr);
    bridge.reset();
    running = pending;
    if (!running.config) return;
    bridge = std::make_unique<Bridge>(*running.config, devices, sink);
    s.setSummaryPart([b = bridge.get()] { return b->statusText(); });
  };

  service::ServeHooks hooks = outer;
  hooks.observer = &devices;
  hooks.check = [&](const std::string& path) {
    Checked next;
    std::string error = readTable(path, next);
    // After an error `pending` keeps the last good table.
    if (error.empty()) pending = std::move(next);
    return error;
  };
  hooks.ready = [&](service::Service& s) {
    // The service is attached first, so that a bridge made in `apply` finds its devices.
    devices.attach(&s);
    apply(s);
    if (outer.ready) outer.ready(s);
  };
  hooks.reloaded = [&](service::Service& s) {
    apply(s);
    if (outer.reloaded) outer.reloaded(s);
  };
  hooks.stopping = [&](service::Service& s) {
    if (outer.stopping) outer.stopping(s);
    // The bridge stops while the service is still attached; only then is the service taken away.
    s.setSummaryPart(nullptr);
    if (bridge) bridge->stop();
    devices.attach(nullptr);
  };
  const int code = service::serveMain(args, out, err, hooks);
  bridge.reset();
  devices.attach(nullptr);
  return code;
}

}  // namespace mqtt
