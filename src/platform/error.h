// What went wrong when the program asked the operating system for a file or a port:
// the kind of failure in the program's terms, with the system's error number behind it
// (0 when nothing in the system failed, e.g. a file that is merely too long). The
// program words the kind; the number gives the system's own reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class ErrorCode : uint8_t {
  None,
  NotSelected,   // no port chosen, or nothing to open ports with
  Missing,       // the path does not exist (also a dangling link)
  NotTerminal,   // the path is not a serial device
  Busy,          // another program holds the port
  NoPermission,  // the user may not open it
  Gone,          // the device went away while in use
  Settings,      // the port refused the line settings
  Failed,        // any other system error
  // A comN entry that names a port on a serial device server:
  BadEntry,        // the file does not hold one rfc2217:// or socket:// line
  BadUrl,          // a name with "://" that is no rfc2217:// or socket:// URL
  NameNotFound,    // the host name does not resolve
  Refused,         // nothing listens at the address
  Unreachable,     // no route to the host
  ConnectTimeout,  // no connection within the set-up bound
  NotRfc2217,      // the server does not do Telnet Com Port Control
  NotConfirmed,    // the server did not confirm the speed and format asked for
  Dropped,         // the server closed the connection
  Interrupted,     // a key stopped the connection set-up
  ServerFault,     // the server broke the protocol (it floods requests and reads no answer)
  OwnTerminal,     // the program's own terminal or the system console: never used as a port
  // Files:
  NotRegularFile,  // a directory, FIFO, device or socket where a file is meant
  TooLarge,        // longer than the reader's bound
  BadContents,     // read, but not of the form the reader expects
  UnsafeLink,      // a symbolic link another user planted in a shared (sticky) directory
  Terminal,        // a terminal where a file is meant (a trace, a log)
  NoReader,        // a FIFO that nobody reads
  ThePort,         // the serial port itself (or the file naming it) where a file is meant
};

struct Error {
  ErrorCode code = ErrorCode::None;
  int sysErrno = 0;  // errno of the call that failed; 0 when none did

  constexpr Error() = default;
  constexpr Error(ErrorCode c, int err = 0) : code(c), sysErrno(err) {}  // NOLINT: a code is an error

  explicit operator bool() const { return code != ErrorCode::None; }
  friend bool operator==(const Error&, const Error&) = default;
  friend bool operator==(const Error& e, ErrorCode c) { return e.code == c; }
};

// What a failed open(), stat() or similar call on a file's name means.
Error fileError(int err);

// The system's own words for an error number ("Permission denied"); "" for 0.
std::string systemReason(int err);
// The same in Hungarian, UTF-8, for the errors a file's reading or writing meets
// ("nincs jogosultság"); "" for the others.
const char* hungarianSystemReason(int err);

// Text from outside (a file name, a link's target, an argument) made safe to show:
// control characters and DEL become \n, \t, \r, \e or \xHH and a backslash \\, so a
// name can never move the cursor, clear a line or forge a line of a log.
std::string shownText(std::string_view text);

}  // namespace platform
