// The service's configuration file: which devices it looks after and how, in TOML.
// Everything is checked before anything is started: a file with any fault is refused
// as a whole, naming the file, the line and the key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/port_choice.h"
#include "settings/records.h"

namespace service {

class ConfigFile;

enum class ClockMode { Keep, Off };

struct DeviceConfig {
  std::string id;             // [a-z0-9_-]{1,32}, unique: names the device in logs and topics
  std::string name;           // free text, may be empty
  std::string portText;       // as written in the file
  platform::PortChoice port;  // COMn or a path or URL (a relative path from the file's folder)
  std::string comDirectory;   // where comN entries are looked up: the file's folder
  int speedIndex = 1;         // 1200 baud
  int formatIndex = 3;        // 8E2
  int pollSeconds = 60;
  ClockMode clock = ClockMode::Keep;
  int toleranceSeconds = 10;
  std::string settingsPath;      // empty: the device's settings are never changed
  std::optional<sets> settings;  // the file's settings, checked as the zone editor does

  bool operator==(const DeviceConfig&) const = default;
};

struct ServiceConfig {
  std::string path;      // the file it came from
  std::string timezone;  // empty: the PC's own
  std::vector<DeviceConfig> devices;
};

inline constexpr int kMinPollSeconds = 5, kMaxPollSeconds = 3600;
inline constexpr int kMinToleranceSeconds = 3, kMaxToleranceSeconds = 300;

struct ConfigResult {
  std::optional<ServiceConfig> config;
  std::string error;  // "FILE:LINE: KEY: what is wrong" (UTF-8) when config is empty
};

// Checks the service's own keys of the file ([service], [[device]]); the top-level
// tables named in `partTables` belong to the parts, which check them, and must be
// tables. Nothing outside the file is touched but the settings files it names and the
// time zone database (no port is opened).
ConfigResult configOf(const ConfigFile& file, const std::vector<std::string>& partTables);
// readConfigFile and configOf in one.
ConfigResult loadConfig(const std::string& path, const std::vector<std::string>& partTables = {});
// The same from text, as if read from `path` (which places relative names).
ConfigResult parseConfig(const std::string& text, const std::string& path,
                         const std::vector<std::string>& partTables = {});

// /etc/lumvera/lumvera.toml when it exists, else lumvera.toml in the working directory.
std::string defaultConfigPath();

}  // namespace service
