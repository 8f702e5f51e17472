// Directories as the file dialog lists them: entries with their kind, size and
// modification time in local time, behind an interface so tests can hand in a fake.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

struct DirEntry {
  enum class Kind : uint8_t { File, Directory, Other };  // Other: FIFO, device, socket, dangling link
  std::string name;                                      // file-system bytes
  Kind kind = Kind::Other;
  std::uintmax_t size = 0;  // of a regular file
  std::optional<LocalTime> modified;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The entries of dir, links followed, "." and ".." left out, in no particular order;
  // none when it cannot be read.
  virtual std::vector<DirEntry> list(const std::string& dir) const = 0;
  // What path is, links followed (its name is the last part of path); nothing when it
  // does not exist.
  virtual std::optional<DirEntry> entry(const std::string& path) const = 0;
  // The working directory, absolute; "/" when it cannot be told.
  virtual std::string currentDirectory() const = 0;
  // A path of the program ('/'-rooted, as the file dialog keeps it) as the system's
  // users read it, and one they type in the program's spelling, typed while in the
  // directory `within`; on POSIX the same text.
  virtual std::string shownPath(std::string_view programPath) const { return std::string(programPath); }
  virtual std::string typedPath(std::string_view typed, std::string_view /*within*/) const {
    return std::string(typed);
  }

  bool isDirectory(const std::string& path) const {
    auto e = entry(path);
    return e && e->kind == DirEntry::Kind::Directory;
  }
};

// The operating system's file system.
const FileSystem& systemFileSystem();

// True for a path the system refuses by its length alone (the whole, or one of its names).
bool pathTooLong(const std::string& path);

// A file system in memory for tests: absolute paths, directories made as needed.
class FakeFileSystem final : public FileSystem {
 public:
  explicit FakeFileSystem(std::string currentDirectory = "/");
  void addDirectory(const std::string& path, std::optional<LocalTime> modified = {});
  void addFile(const std::string& path, std::uintmax_t size, std::optional<LocalTime> modified = {},
               DirEntry::Kind kind = DirEntry::Kind::File);

  std::vector<DirEntry> list(const std::string& dir) const override;
  std::optional<DirEntry> entry(const std::string& path) const override;
  std::string currentDirectory() const override { return current_; }

 private:
  std::map<std::string, DirEntry> entries_;  // by normal path, without a trailing '/'
  std::string current_;
};

}  // namespace platform
