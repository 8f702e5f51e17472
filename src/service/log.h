// The service's log: one line per event on standard error, each with the syslog
// priority prefix that the systemd journal reads ("<3>" error .. "<7>" debug).
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace service {

enum class LogLevel { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// "error", "warning", "info", "debug"; none for any other word.
std::optional<LogLevel> logLevelByName(std::string_view name);

class Logger {
 public:
  Logger(std::FILE* out, LogLevel level) : out_(out), level_(level) {}
  bool enabled(LogLevel l) const { return static_cast<int>(l) <= static_cast<int>(level_); }
  // "<6>kazan: text" (who empty: the service itself). Lines from several threads never mix.
  void log(LogLevel l, std::string_view who, std::string_view text);

 private:
  std::FILE* out_;
  LogLevel level_;
  std::mutex mutex_;
};

}  // namespace service
