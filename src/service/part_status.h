// What one part tells the others about itself, by name: the MQTT bridge's broker
// connection for the web part's metrics. The parts are modules that cannot see each
// other, so the service carries it between them. Safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace service {

// Whether the MQTT bridge has its broker; told only while an [mqtt] table is in force.
inline constexpr std::string_view kBrokerConnected = "mqtt.connected";

class PartStatus {
 public:
  // Asked at every read, under the board's lock: it must be quick and take no lock of
  // the service.
  using Reader = std::function<bool()>;

  // `name` is told by `reader` from now on, in place of any earlier one.
  void tell(std::string_view name, Reader reader);
  // `name` is told no more. Returns after any read under way, so that what the reader
  // points to may go once it returns.
  void withdraw(std::string_view name);
  // What `name` says now; none while no part tells it.
  std::optional<bool> read(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Reader, std::less<>> readers_;
};

}  // namespace service
