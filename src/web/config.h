// The [http] table of the service's configuration file: where the web page and the API
// listen, the users file, and the TLS certificate and key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

namespace web {

struct HttpConfig {
  std::string listen;          // as written: "127.0.0.1:8080", "[::]:8443"
  std::string host;            // the numeric address
  int port = 0;                // 0: any free port (tests)
  std::string usersFile;       // resolved against the configuration's folder
  std::string tlsCertificate;  // PEM; empty: plain HTTP
  std::string tlsKey;          // PEM
  bool allowPlainHttp = false;

  bool tls() const { return !tlsCertificate.empty(); }
  bool loopback() const;
  bool operator==(const HttpConfig&) const = default;
};

struct HttpConfigResult {
  std::optional<HttpConfig> config;  // empty on error
  std::string error;                 // "FILE:LINE: http.KEY: reason" (UTF-8)
  std::vector<std::string> warnings;
};

// Checks the [http] table: unknown keys, wrong types and bad values are errors naming the
// file, line and key. A listen address other than loopback needs TLS unless
// allow_plain_http = true (then a warning).
HttpConfigResult parseHttpConfig(const toml::table& table, const std::string& file);

}  // namespace web
