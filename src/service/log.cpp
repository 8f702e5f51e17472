/*
 * Builds each log line in full before taking the mutex, then writes and flushes it in one locked
 * step, so lines from several threads stay whole.
 */
#include "service/log.h"

namespace service {

std::optional<LogLevel> logLevelByName(std::string_view name) {
  if (name == "error") return LogLevel::Error;
  if (name == "warning") return LogLevel::Warning;
  if (name == "info") return LogLevel::Info;
  if (name == "debug") return LogLevel::Debug;
  return std::nullopt;
}

void Logger::log(LogLevel l, std::string_view who, std::string_view text) {
  // With the level at Info (6), Warning (4) passes and Debug (7) returns before any string is
  // built.
  if (!enabled(l)) return;
  std::string line = "<" + std::to_string(static_cast<int>(l)) + ">" + std::string(who.empty() ? "lumvera" : who) +
                     ": " + std::string(text);
  // One line, whatever the text holds.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::lock_guard<std::mutex> hold(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace service
