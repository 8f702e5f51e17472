#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

std::atomic<unsigned> temporaryCounter{0};

// The directory part of a path including its final slash, or "" for a bare name.
std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Resolves a symbolic link and checks what would be replaced. Sets `existingMode` to
// the permission bits of an existing regular file, or -1 when there is none yet.
bool resolveTarget(const std::string& path, std::string& target, int& existingMode) {
  target = path;
  existingMode = -1;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    target = real;
    std::free(real);
    if (stat(target.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  existingMode = static_cast<int>(st.st_mode & 07777);
  return true;
}

constexpr std::string_view kTemporaryMark = ".lumvera-";
constexpr std::string_view kTemporaryEnd = ".tmp";

// The process id in a name of our temporary form ".NAME.lumvera-PID-N.tmp", or 0.
pid_t temporaryOwner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporaryEnd)) return 0;
  name.remove_suffix(kTemporaryEnd.size());
  const auto mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());  // "PID-N"
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) return 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
  return static_cast<pid_t>(std::atol(std::string(rest.substr(0, dash)).c_str()));
}

bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Opens a regular file for reading; -1 with `error` set otherwise.
int openRegular(const std::string& path, ReadError& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = ReadError::cannotOpen;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = ReadError::notRegularFile;
    return -1;
  }
  // Checked again on what was opened: the name may have changed in between.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = ReadError::cannotOpen;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = ReadError::notRegularFile;
    return -1;
  }
  return fd;
}

// Up to `limit` bytes of the file at `path`.
FileBytes readUpTo(const std::string& path, std::size_t limit) {
  FileBytes out;
  const int fd = openRegular(path, out.error);
  if (fd < 0) return out;
  out.bytes.resize(std::min<std::size_t>(limit, 64 * 1024));
  std::size_t done = 0;
  for (;;) {
    if (done == out.bytes.size()) {
      if (done >= limit) break;
      out.bytes.resize(std::min(limit, done * 2));
    }
    const ssize_t n = read(fd, out.bytes.data() + done, out.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = ReadError::readFailed;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  out.bytes.resize(done);
  if (out.error != ReadError::none) out.bytes.clear();
  return out;
}

// Creates a new, empty temporary file in the target's directory.
int createTemporary(const std::string& target, std::string& temporaryPath) {
  const std::string prefix = directoryOf(target) + "." + baseNameOf(target).substr(0, 100) +
                             std::string(kTemporaryMark) + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = prefix + std::to_string(temporaryCounter++) + std::string(kTemporaryEnd);
    const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// After the rename, the directory entry itself reaches the disk; a failure here does not
// undo the replacement, which has already happened.
void syncDirectory(const std::string& target) {
  const std::string dir = directoryOf(target);
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileBytes readFileStart(const std::string& path, std::size_t maxBytes) { return readUpTo(path, maxBytes); }

FileBytes readWholeFile(const std::string& path, std::size_t maxBytes) {
  // One byte past the bound tells a file that is too long.
  FileBytes out = readUpTo(path, maxBytes + 1);
  if (out && out.bytes.size() > maxBytes) {
    out.error = ReadError::tooLarge;
    out.bytes.clear();
  }
  return out;
}

void removeStaleTemporaries(const std::string& dir, long minAgeSeconds) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  while (const dirent* e = readdir(d)) {
    const pid_t owner = temporaryOwner(e->d_name);
    if (owner <= 0) continue;
    const std::string path = prefix + e->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (now - st.st_mtime < minAgeSeconds || !processGone(owner)) continue;
    unlink(path.c_str());
  }
  closedir(d);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string target;
  int existingMode = -1;
  if (!resolveTarget(path, target, existingMode)) return false;

  removeStaleTemporaries(directoryOf(target));
  std::string temporaryPath;
  int fd = createTemporary(target, temporaryPath);
  if (fd < 0) return false;

  bool ok = (existingMode < 0 || fchmod(fd, static_cast<mode_t>(existingMode)) == 0) &&
            writeAll(fd, bytes) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temporaryPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporaryPath.c_str());
    return false;
  }
  syncDirectory(target);
  return true;
}

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  err = 0;
  return std::unique_ptr<AppendFile>(new AppendFile(fd));
}

AppendFile::~AppendFile() { close(fd_); }

bool AppendFile::append(std::string_view bytes) { return writeAll(fd_, bytes); }

}  // namespace platform
