// The web page and the REST API as a part of the service: when the configuration file
// has an [http] table, the server listens beside the workers; a changed table replaces
// it, a removed one stops it. The users file is read again at every reload.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/part.h"
#include "web/auth.h"
#include "web/config.h"
#include "web/records.h"
#include "web/tls_files.h"
#include "web/users.h"

namespace web {

class Server;

class WebPart final : public service::Part {
 public:
  WebPart();
  ~WebPart() override;

  std::string_view tableName() const override { return "http"; }
  // A fault in the [http] table or in the users file it names refuses the file.
  std::string check(const service::PartTable& table) override;
  service::StateObserver* observer() override { return &records_; }
  void apply(service::Service& service) override;
  std::string status() const override;
  void stop() override;

  // The port listened on; 0 when the server does not run.
  int port() const;

 private:
  struct Checked {
    std::optional<HttpConfig> config;  // empty: no [http] table
    TlsFiles tls;
    std::vector<User> users;
    std::vector<std::string> warnings;
  };

  DeviceRecords records_;
  Accounts accounts_;
  LoginThrottle throttle_;
  std::unique_ptr<Server> server_;
  Checked pending_;
  std::optional<HttpConfig> running_;
  TlsFiles runningTls_;
};

}  // namespace web
