// Puts the terminal back the way it was found on the ways out of the program that run
// no more of its code: exit(), crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and
// SIGQUIT; and hands it over while the program is stopped (SIGTSTP, SIGCONT). SIGINT,
// SIGTERM and SIGHUP are no business of it: platform::Signals reads them, and the
// program ends through its own code. Everything a signal handler needs is prepared
// beforehand in fixed storage, so the handlers only call write(), tcsetattr(),
// sigaction() and raise().
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/last_words.h"

namespace platform::term_restore {

struct Setup {
  int inFd = -1;           // the terminal whose modes are changed
  int outFd = -1;          // where the control bytes go
  int wakeFd = -1;         // write end of a pipe: 'w' on resize, 'r' when a redraw is due
  termios saved{};         // modes to restore
  termios raw{};           // modes to set again after a stop
  std::string_view enter;  // bytes that set the terminal up
  std::string_view leave;  // bytes that undo them
};

// Stores the setup, installs the handlers, then sets the raw modes and writes `enter`.
// Only one terminal can be set up at a time; false (nothing done) when one already is,
// or the bytes do not fit the fixed storage.
bool enter(const Setup& setup);

// Adds a mode learnt about after the start: writes `on` now and after every stop, and
// `off` before `leave` on every way out. False (nothing done) when not set up or when the
// bytes do not fit.
bool addMode(std::string_view on, std::string_view off);

// Writes `leave`, restores the saved modes and the previous signal handlers. Safe to
// call more than once.
void leave();

}  // namespace platform::term_restore
