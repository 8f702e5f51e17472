#include "mqtt/bridge_part.h"

#include "mqtt/bridge.h"
#include "service/log.h"
#include "service/part_status.h"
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

// The bridge, once started, lives as long as the service and takes each configuration
// in place on its own thread, so nothing a worker still holds can point at a bridge
// that is gone.
void BridgePart::apply(service::Service& service) {
  service::Logger& log = service.logger();
  devices_.attach(&service);
  for (const std::string& w : pending_.warnings) log.log(service::LogLevel::Warning, "", "mqtt: " + w);
  running_ = pending_;
  if (!bridge_ && running_.config) {
    // The logger lives as long as the service, which outlives the bridge's thread.
    bridge_ = std::make_unique<Bridge>(
        devices_, [&log](service::LogLevel level, const std::string& line) { log.log(level, "", line); });
  }
  if (bridge_) bridge_->configure(running_.config);
  devices_.applied(service.config());
  service_ = &service;
  if (running_.config)
    service.partStatus().tell(service::kBrokerConnected, [bridge = bridge_.get()] { return bridge->connected(); });
  else
    service.partStatus().withdraw(service::kBrokerConnected);
}

std::string BridgePart::status() const { return bridge_ && running_.config ? bridge_->statusText() : std::string(); }

void BridgePart::stop() {
  // Before the bridge goes: the withdrawal waits for a reader that may be asking it.
  if (service_) service_->partStatus().withdraw(service::kBrokerConnected);
  service_ = nullptr;
  if (bridge_) bridge_->stop();
  bridge_.reset();
  devices_.attach(nullptr);
}

}  // namespace mqtt
