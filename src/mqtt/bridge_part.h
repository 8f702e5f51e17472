// The MQTT bridge as a part of the service: when the configuration file has an [mqtt]
// table, the bridge runs beside the workers; a changed table is taken in place, a
// removed one disconnects it. While a table is in force, the service's part status tells
// whether the broker is connected.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/config.h"
#include "mqtt/service_devices.h"
#include "service/part.h"

namespace mqtt {

class Bridge;

class BridgePart final : public service::Part {
 public:
  BridgePart();
  ~BridgePart() override;

  std::string_view tableName() const override { return "mqtt"; }
  // A fault in the [mqtt] table is a configuration error like any other.
  std::string check(const service::PartTable& table) override;
  service::StateObserver* observer() override { return &devices_; }
  void apply(service::Service& service) override;
  // "broker connected" or "broker not connected" while the bridge runs.
  std::string status() const override;
  void stop() override;

 private:
  struct Checked {
    std::optional<Config> config;  // empty: no [mqtt] table
    std::vector<std::string> warnings;
  };

  ServiceDevices devices_;
  service::Service* service_ = nullptr;  // the one applied; told the broker connection
  std::unique_ptr<Bridge> bridge_;
  Checked pending_, running_;
};

}  // namespace mqtt
