// The service's configuration file, read (size-bounded) and parsed once per start or
// reload: the service's own keys and every part's table come from this one reading, so
// no part can see another version of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace service {

// One part's table of the file, and how a fault in it is worded. Valid only while the
// ConfigFile it came from lives: a part copies what it keeps.
class PartTable {
 public:
  PartTable(const toml::table* table, std::string_view name, const std::string& file)
      : table_(table), name_(name), file_(file) {}

  // nullptr: the file has no such table.
  const toml::table* table() const { return table_; }
  // The table's name ("mqtt") and the file's name as the service was given it.
  std::string_view name() const { return name_; }
  const std::string& file() const { return file_; }
  // "FILE:LINE: NAME.KEY: why", the line being that of `at`.
  std::string fault(const toml::node& at, std::string_view key, std::string_view why) const;

 private:
  const toml::table* table_;
  std::string_view name_;
  const std::string& file_;
};

class ConfigFile {
 public:
  ConfigFile(std::string path, toml::table root) : path_(std::move(path)), root_(std::move(root)) {}

  const std::string& path() const { return path_; }
  const toml::table& root() const { return root_; }
  // The top-level table `name` ([mqtt]); the service's own check has already refused a
  // `name` that is not a table.
  PartTable part(std::string_view name) const;

 private:
  std::string path_;
  toml::table root_;
};

struct ConfigFileResult {
  std::optional<ConfigFile> file;
  std::string error;  // "FILE:LINE: what is wrong" or "FILE: why it cannot be read" (UTF-8)
};

// At most kMaxConfigBytes of `path`, parsed.
ConfigFileResult readConfigFile(const std::string& path);
// The same from text, as if read from `path`.
ConfigFileResult parseConfigFile(const std::string& text, const std::string& path);

inline constexpr std::size_t kMaxConfigBytes = 1 << 20;

// The folder of `file`: "." for a bare name, "/" for one in the root.
std::string folderOf(const std::string& file);
// A name written in the file (a settings file, a port, a password file) as it is
// opened: a relative name is taken from `folder` (folderOf the file); an absolute or
// empty one stays as it is.
std::string placedIn(const std::string& name, const std::string& folder);

}  // namespace service
