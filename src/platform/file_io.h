// Reading and replacing the program's small files.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The first `maxBytes` bytes of a file (fewer when it is shorter), or nothing when it
// cannot be opened.
std::optional<std::string> readFileStart(const std::string& path, std::size_t maxBytes);

// Replaces a file as a whole: the new contents go to a temporary file beside the old
// one, which is flushed to disk and then renamed over it, so a failure at any step
// leaves the earlier file as it was (and removes the temporary file).
// Writes `bytes` as the whole new contents of `path`; true only when every step
// succeeded. A symbolic link is followed (its target is replaced); an existing target
// that is not a regular file (a directory, a device) is refused. An existing file keeps
// its permission bits; a new one gets 0666 less the umask.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// A log file: opened for appending (created when missing), each append one write at
// its end, so lines of several runs never mix within a line.
class AppendFile {
 public:
  // Null, with errno's value in err, when the file cannot be opened for writing.
  static std::unique_ptr<AppendFile> open(const std::string& path, int& err);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  // False when the write failed or was cut short.
  bool append(std::string_view bytes);

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
