// The program's words for why a file could not be read or written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace files {

// How the system's refusals are worded: in the system's own words ("Permission
// denied"), or in Hungarian like the service's other messages ("nincs jogosultság").
enum class SystemWords : uint8_t { System, Hungarian };

// UTF-8: the system's reason where the system refused, the program's own where the
// program did ("nem közönséges fájl" for a directory or a FIFO).
std::string fileErrorReason(const platform::Error& e, SystemWords words = SystemWords::System);

// One line for stderr or a log, UTF-8: "HEADLINE: PATH: REASON", the path with its
// control characters shown escaped; no reason part for an error without one.
std::string fileErrorLine(std::string_view headline, const std::string& path, const platform::Error& e,
                          SystemWords words = SystemWords::System);

// A message box's code-page text with the reason as its last line, centred.
std::string withReasonLine(const std::string& boxText, const platform::Error& e);

}  // namespace files
