// Reading and replacing the program's small files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

struct FileBytes {
  Error error;  // Missing, NoPermission, NotRegularFile, TooLarge or Failed
  std::string bytes;
  explicit operator bool() const { return !error; }
};

// Files from outside are read only when they are regular files: the open never blocks
// (a FIFO without a writer, a terminal) and a device is not even opened.

// The first `maxBytes` bytes of a regular file (fewer when it is shorter).
FileBytes readFileStart(const std::string& path, std::size_t maxBytes);
// A whole regular file of at most `maxBytes` bytes; tooLarge when it is longer.
FileBytes readWholeFile(const std::string& path, std::size_t maxBytes);

// Replaces a file as a whole: the new contents go to a temporary file beside the old
// one, which is flushed to disk and then renamed over it, so a failure at any step
// leaves the earlier file as it was (and removes the temporary file).
// Writes `bytes` as the whole new contents of `path`; no error only when every step,
// the rename included, succeeded. Symbolic links in the path are followed (a link's
// target is replaced) only where the kernel's protected-symlinks rule would follow them:
// in a world-writable sticky directory (/tmp) only a link of the caller's own or of the
// directory's owner (UnsafeLink otherwise). An existing target that is not a regular
// file (a directory, a device) is refused. An existing file keeps its permission bits;
// a new one gets 0666 less the umask.
// Temporary files are named ".NAME.lumvera-PID-N.tmp"; before writing, the ones of that
// form in the directory that a program killed during a save left behind (older than a
// minute, their process gone, ours) are removed.
Error writeFileAtomically(const std::string& path, std::string_view bytes);

// A log file: opened for appending (created when missing), each append one write at
// its end, so lines of several runs never mix within a line.
class AppendFile {
 public:
  // Null, with the reason in error, when the file cannot be opened for writing: also
  // a terminal (Terminal) and a FIFO that nobody reads (NoReader, at once).
  static std::unique_ptr<AppendFile> open(const std::string& path, Error& error);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  // Failed, with the system's reason, when the write failed or was cut short.
  Error append(std::string_view bytes);
  // Whether path names this very file (through links or another name).
  bool isFile(const std::string& path) const;
  // For a closing line written where nothing else may run (a signal handler).
  int descriptor() const { return fd_; }

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_;
};

// Removes, in dir ("" for the working directory), the temporary files of
// writeFileAtomically whose process is gone and that are older than `minAgeSeconds`.
void removeStaleTemporaries(const std::string& dir, long minAgeSeconds = 60);

}  // namespace platform
