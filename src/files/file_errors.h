// The program's words for why a file could not be read or written.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace files {

// UTF-8: the system's reason where the system refused ("Permission denied"), the
// program's own where the program did ("nem közönséges fájl" for a directory or a FIFO).
std::string fileErrorReason(const platform::Error& e);

// One line for stderr or a log, UTF-8: "HEADLINE: PATH: REASON", the path with its
// control characters shown escaped; no reason part for an error without one.
std::string fileErrorLine(std::string_view headline, const std::string& path, const platform::Error& e);

// A message box's code-page text with the reason as its last line, centred.
std::string withReasonLine(const std::string& boxText, const platform::Error& e);

}  // namespace files
