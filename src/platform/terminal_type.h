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

// The colours terminfo gives the type: 0 for an entry without colours (vt100,
// xterm-mono), 8 for a type the database does not know (taken to be a colour one).
int terminalColors(const char* term);

// The colours the full-screen program may use in this environment: 2 (black and white)
// when NO_COLOR is set and not empty, as that convention asks; else terminfo's for TERM.
int environmentColors();

}  // namespace platform
