#include "mqtt/bridge_part.h"

#include "mqtt/bridge.h"
#include "service/log.h"
#include "service/service.h"

namespace mqtt {

BridgePart::BridgePart() = default;

BridgePart::~BridgePart() { stop(); }

std::string BridgePart::check(const service::PartTable& table) {
  Checked next;
  if (table.table()) {
    ConfigResult r = parseConfig(*table.table(), table.file());
    if (!r.config) return r.error;
    next.config = std::move(r.config);
    next.warnings = std::move(r.warnings);
  }
  pending_ = std::move(next);
  return {};
}

// Starts, keeps or replaces the bridge for what the file says now.
void BridgePart::apply(service::Service& service) {
  service::Logger& log = service.logger();
  devices_.attach(&service);
  for (const std::string& w : pending_.warnings) log.log(service::LogLevel::Warning, "", "mqtt: " + w);
  const bool same = pending_.config.has_value() == running_.config.has_value() &&
                    (!pending_.config || *pending_.config == *running_.config);
  if (same && (bridge_ || !pending_.config)) return;
  bridge_.reset();
  running_ = pending_;
  if (!running_.config) return;
  // The logger lives as long as the service, which outlives the bridge.
  bridge_ =
      std::make_unique<Bridge>(*running_.config, devices_,
                               [&log](service::LogLevel level, const std::string& line) { log.log(level, "", line); });
}

std::string BridgePart::status() const { return bridge_ ? bridge_->statusText() : std::string(); }

void BridgePart::stop() {
  if (bridge_) bridge_->stop();
  bridge_.reset();
  devices_.attach(nullptr);
}

}  // namespace mqtt
