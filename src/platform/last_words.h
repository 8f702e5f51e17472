// A log's closing line for the ways out of the program that run no more of its code.
#pragma once

#include <string_view>

namespace platform::term_restore {

// A log's closing line that a crash leaves no other way to write: when a crash signal
// or SIGQUIT ends the program while the terminal is set up, `text` followed by the
// signal's name and a line feed is written to fd in one write ("# closed COM2:
// SIGSEGV"). A stop signal ends the program through its own code, which closes the log
// as at every end. Replaces what was set before; fd -1 clears it.
// False (nothing changed) when the text does not fit.
bool setLastWords(int fd, std::string_view text);

}  // namespace platform::term_restore
