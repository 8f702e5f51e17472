// What the operating system of this build gives the programs: the terminal of the
// full-screen program and the serial ports by their COM names. With Signals (the
// stop signals of every program, and the keyboard of a run without a terminal) it is
// all that main() takes of the system.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"

namespace platform {

// Why the full-screen program cannot run in the terminal it was started in, as a line
// for standard error; "" when it can.
std::string terminalProblem();

// Takes over the terminal for the full-screen program (restored when it is destroyed
// and on every way out of the program). Throws std::runtime_error when there is none.
std::unique_ptr<Terminal> openSystemTerminal(const Clock& clock);

// COM1..COM4 as the configuration names them: the comN entries of the working
// directory first, then the system's own ports of those names.
std::unique_ptr<SerialOpener> openSystemPorts();

// The name of a stop signal as Signals::stopSignal() gives it ("SIGTERM"); "?" for others.
const char* stopSignalName(int signal);

// Whether the stops come from a console (Windows: Ctrl+C as SIGINT; Ctrl+Break and the
// console closed as SIGTERM) rather than as the signals themselves, for the help.
bool stopsAreConsoleEvents();

// The character set file names are spelt in, for useFileNameCodeSet.
std::string fileNameCodeSet();

// The program's arguments, argv[0] first, in UTF-8 as the program spells names. Windows
// gives main() its ANSI code page, which loses letters (ő, ű) and reads none as UTF-8:
// there they come from the wide-character command line.
std::vector<std::string> programArguments(int argc, char** argv);

// Writes the program's UTF-8 text to f (standard output or error) and flushes it; false
// when not all of it could be written. A Windows console is given it as UTF-16: in the
// console's code page (852, 437) ő and ° would come out garbled.
bool writeText(std::FILE* f, std::string_view text);

}  // namespace platform
