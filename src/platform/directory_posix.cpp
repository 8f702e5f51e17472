// The file system through POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/directory.h"

namespace platform {

namespace {

// Flag 0 makes fstatat follow links, so a link to a directory counts as a directory. The second
// call looks at the link itself and tells a dangling link from a path that is not there.
std::optional<DirEntry> entryAt(int dirFd, const char* path, std::string name) {
  struct stat st {};
  if (fstatat(dirFd, path, &st, 0) != 0) {
    // A dangling link is still an entry, of no usable kind.
    if (fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return DirEntry{std::move(name), DirEntry::Kind::Other, 0, std::nullopt};
  }
  DirEntry e;
  e.name = std::move(name);
  e.kind = S_ISDIR(st.st_mode)   ? DirEntry::Kind::Directory
           : S_ISREG(st.st_mode) ? DirEntry::Kind::File
                                 : DirEntry::Kind::Other;
  if (e.kind == DirEntry::Kind::File) e.size = static_cast<std::uintmax_t>(st.st_size);
  e.modified = localTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return e;
}

class SystemFileSystem final : public FileSystem {
 public:
  std::vector<DirEntry> list(const std::string& dir) const override {
    std::vector<DirEntry> out;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return out;
    while (dirent* de = readdir(d.get())) {
      std::string name = de->d_name;
      if (name == "." || name == "..") continue;
      // Names are looked up relative to the open directory, so no path has to be joined. An entry
      // removed since readdir returned it gives nothing and is left out.
      if (auto e = entryAt(dirfd(d.get()), de->d_name, name)) out.push_back(std::move(*e));
    }
    return out;
  }
  std::optional<DirEntry> entry(const std::string& path) const override {
    auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return entryAt(AT_FDCWD, path.c_str(), name);
  }
  std::string currentDirectory() const override {
    // With a null buffer getcwd allocates one of the needed size, which must be released with
    // free.
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), free);
    return cwd ? std::string(cwd.get()) : std::string("/");
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const SystemFileSystem fs;
  return fs;
}

bool pathTooLong(const std::string& path) {
  // PATH_MAX counts the terminating NUL, so a path of exactly that many bytes is already too long.
  // NAME_MAX below does not count it, hence the plain > there: with a limit of 255, a name of 255
  // bytes passes and one of 256 fails.
  if (path.size() >= PATH_MAX) return true;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash - start > NAME_MAX) return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace platform
