// The [mqtt] table of the service's configuration file: where the broker is, how the
// service names itself there, and the files that hold its password and CA.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

namespace mqtt {

struct Config {
  bool tls = false;  // mqtts://
  std::string host;
  int port = 1883;
  std::string clientId;  // default lumvera-<host name>
  std::string baseTopic = "lumvera";
  std::string discoveryPrefix = "homeassistant";  // empty: no discovery messages
  std::string username;                           // empty: none
  std::string passwordFile;                       // as resolved against the configuration's folder
  std::string caFile;                             // empty with TLS: the system's certificate folder
  std::string password;                           // read from passwordFile; never logged

  bool operator==(const Config&) const = default;
};

struct ConfigResult {
  std::optional<Config> config;  // empty on error
  std::string error;             // "FILE:LINE: mqtt.KEY: reason" (UTF-8)
  std::vector<std::string> warnings;
};

// Reads the [mqtt] table of `file` (its `table` as toml++ parsed it): unknown keys, wrong
// types and bad values are errors naming the file, line and key. Relative file names
// are taken from the configuration file's folder. The password file must be a regular
// file; one that others may read gives a warning.
ConfigResult parseConfig(const toml::table& table, const std::string& file);

// "lumvera-" and this machine's host name, cut to characters MQTT brokers accept.
std::string defaultClientId();

// A topic prefix the bridge can build on: levels of printable characters without the
// wildcards + and #, none empty, no leading or trailing slash.
bool validTopicPrefix(const std::string& prefix);

}  // namespace mqtt
