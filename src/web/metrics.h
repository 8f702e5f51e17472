// The service's figures in Prometheus' text format.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/device_state.h"
#include "web/records.h"

namespace web {

struct MetricsInput {
  std::vector<service::DeviceSnapshot> devices;
  std::map<std::string, DeviceCounts> counts;
  std::optional<bool> brokerConnected;  // none: no MQTT bridge
  std::size_t sessions = 0, streams = 0;
};

std::string metricsText(const MetricsInput& in);

}  // namespace web
