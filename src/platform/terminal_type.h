// Whether the terminal type named by TERM can show a full-screen program: it needs a
// name and the ability to put the cursor anywhere (terminfo's cup). The terminfo
// entry is read directly; a type the database does not know is taken to be a
// VT-compatible one, as nearly every terminal is.
#pragma once

#include <cstdint>

namespace platform {

enum class TerminalType : uint8_t {
  Usable,
  Unnamed,             // TERM is not set or empty
  NoCursorAddressing,  // "dumb", or a terminfo entry without cup
};

TerminalType classifyTerminal(const char* term);

}  // namespace platform
