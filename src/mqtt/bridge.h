// The MQTT bridge: publishes every device's state and availability, announces them to
// Home Assistant, and runs the commands that arrive for them, over one broker connection
// (libmosquitto, MQTT 5 where the broker speaks it) kept by its own thread. The broker
// being away never stops the service: the bridge reconnects with back-off and publishes
// the newest state when it is back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mqtt/config.h"
#include "mqtt/device_view.h"
#include "service/log.h"

namespace mqtt {

// Where the bridge's lines go: the service's log.
using LogSink = std::function<void(service::LogLevel level, const std::string& line)>;

// Seconds to wait before the next connection attempt: 1 s, doubling up to 60 s, back to
// 1 s after a connection; refusals that retrying soon cannot mend (wrong password, a
// certificate that does not verify, a session taken over) wait the longest at once.
class Backoff {
 public:
  static constexpr int kFirst = 1, kLongest = 60;
  int next() {
    const int d = next_;
    next_ = next_ * 2 > kLongest ? kLongest : next_ * 2;
    return d;
  }
  int longest() {
    next_ = kLongest;
    return kLongest;
  }
  void reset() { next_ = kFirst; }

 private:
  int next_ = kFirst;
};

class Bridge {
 public:
  // Starts the bridge's thread, idle until configure(). `devices` and `log` must outlive
  // the bridge; `log` is called on the bridge's thread only.
  Bridge(Devices& devices, LogSink log);
  // The same, configured at once.
  Bridge(Config config, Devices& devices, LogSink log);
  // stop(), if not done yet.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Puts a configuration in force on the bridge's own thread, in place: an equal one
  // changes nothing; new topics clear the old ones' retained messages before the new
  // ones are announced; a new broker or client id reconnects; none disconnects.
  // Commands running meanwhile are answered all the same.
  void configure(std::optional<Config> config);

  // A clean stop: "offline" on the bridge's availability, then the connection closed.
  // Returns within about two seconds. Outcomes of commands still running afterwards
  // are dropped safely.
  void stop();

  bool connected() const;
  // For the service's status line: "broker connected" and what the broker refuses, or
  // "broker not connected" and why.
  std::string statusText() const;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace mqtt
