// The REST API v1, the page's files, the metrics and the event streams' texts: every
// request routed, authenticated (HTTP Basic or the page's session cookie), checked for
// the caller's role and, for a change from a browser, for the page's own origin.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "service/service.h"
#include "web/auth.h"
#include "web/http.h"
#include "web/records.h"

namespace web {

struct Site {
  service::Service& service;
  DeviceRecords& records;
  Accounts& accounts;
  LoginThrottle& throttle;
  service::Logger& log;
  // How many event streams are open, for the metrics.
  std::function<std::size_t()> streams = {};
};

using Reply = std::function<void(Response)>;

class Api {
 public:
  static constexpr const char* kCookie = "lumvera_session";

  explicit Api(Site site) : site_(std::move(site)) {}
  // Answers the request through `reply`, once: at once, or later from a device's
  // worker thread when the answer waits for the device.
  void handle(const Request& request, const Reply& reply);

  // One server-sent event with a device's state, or with its leaving.
  static std::string stateEvent(const service::DeviceSnapshot& snapshot);
  static std::string removedEvent(const std::string& id);

 private:
  struct Caller {
    Identity who;
    bool byCookie = false;
  };
  std::optional<Caller> authenticate(const Request& r, Response& refusal);
  bool throttled(const Request& r, const std::string& user, Response& refusal);
  void loggedIn(const Request& r, const std::string& user, bool ok);
  void login(const Request& r, const Reply& reply);
  void command(const Request& r, const std::string& id, const std::string& what, const Reply& reply);

  std::string deviceList();

  Site site_;
  std::mutex listMutex_;
  std::optional<uint64_t> listVersion_;
  std::string list_;
};

// The whole device object: "id", "name", then the service's state object.
nlohmann::ordered_json deviceObject(const service::DeviceSnapshot& s);

}  // namespace web
