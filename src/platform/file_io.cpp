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
#include <vector>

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

// The kernel's protected-symlinks rule: in a world-writable sticky directory a link is
// followed only when it belongs to the caller or to the directory's owner, so that
// another user's link there cannot point a save at the caller's files.
bool mayFollow(const struct stat& link, const struct stat& directory) {
  const bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// Every part of the path of the file to be replaced, links expanded under mayFollow:
// the directory the file is in ("" for the working directory, else ending in '/') and
// its name. The last part may be missing (a new file); nothing else.
Error resolveTarget(const std::string& path, std::string& directory, std::string& name) {
  std::vector<std::string> todo;  // parts still to walk, the next one last
  auto push = [&todo](std::string_view p) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find('/', start);
      if (end == std::string_view::npos) end = p.size();
      if (end > start) parts.emplace_back(p.substr(start, end - start));
      start = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  std::string walked = path.starts_with('/') ? "/" : "";  // resolved so far, no links in it
  push(path);
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      std::string real = walked.empty() ? "." : walked;
      char* r = realpath((real + "/..").c_str(), nullptr);
      if (r == nullptr) return fileError(errno);
      walked = std::string(r) == "/" ? "/" : std::string(r) + "/";
      std::free(r);
      continue;
    }
    const std::string next = walked + part;
    struct stat st {};
    if (lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT && todo.empty()) {
        directory = walked;
        name = part;
        return {};
      }
      return fileError(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat dir {};
      if (stat(walked.empty() ? "." : walked.c_str(), &dir) != 0) return fileError(errno);
      if (!mayFollow(st, dir)) return {ErrorCode::UnsafeLink, EACCES};
      if (++links > 40) return fileError(ELOOP);
      char target[4096];
      const ssize_t n = readlink(next.c_str(), target, sizeof target);
      if (n <= 0 || n == sizeof target) return fileError(n < 0 ? errno : ENAMETOOLONG);
      const std::string_view to(target, static_cast<size_t>(n));
      if (to.starts_with('/')) walked = "/";
      push(to);
      continue;
    }
    if (todo.empty()) {
      if (!S_ISREG(st.st_mode)) return {ErrorCode::NotRegularFile};
      directory = walked;
      name = part;
      return {};
    }
    if (!S_ISDIR(st.st_mode)) return fileError(ENOTDIR);
    walked = next + "/";
  }
  // Nothing names a file: "", "/", "dir/..".
  return {ErrorCode::NotRegularFile, EISDIR};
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
int openRegular(const std::string& path, Error& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = fileError(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = {ErrorCode::NotRegularFile};
    return -1;
  }
  // Checked again on what was opened: the name may have changed in between.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = fileError(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = {ErrorCode::NotRegularFile};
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
      out.error = {ErrorCode::Failed, errno};
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  out.bytes.resize(done);
  if (out.error) out.bytes.clear();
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
    if (n == 0) {
      errno = EIO;
      return false;
    }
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
    out.error = {ErrorCode::TooLarge};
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

Error writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return fileError(ENOENT);
  std::string dir, name;
  if (Error e = resolveTarget(path, dir, name)) return e;
  const std::string target = dir + name;
  struct stat st {};
  const int existingMode = lstat(target.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;

  removeStaleTemporaries(dir);
  std::string temporaryPath;
  int fd = createTemporary(target, temporaryPath);
  if (fd < 0) return fileError(errno);

  Error error;
  auto step = [&error](bool ok) {
    if (!ok && !error) error = fileError(errno != 0 ? errno : EIO);
    return ok;
  };
  (existingMode < 0 || step(fchmod(fd, static_cast<mode_t>(existingMode)) == 0)) && step(writeAll(fd, bytes)) &&
      step(fsync(fd) == 0);
  step(close(fd) == 0);
  // The rename is the save: the earlier file stays until it succeeds.
  if (!error) step(rename(temporaryPath.c_str(), target.c_str()) == 0);
  if (error) {
    unlink(temporaryPath.c_str());
    return error;
  }
  syncDirectory(target);
  return {};
}

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, Error& error) {
  // Not blocking, so that a FIFO without a reader is an error at once rather than a
  // wait for one; writes block again once it is open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    struct stat st {};
    error = errno == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) ? Error(ErrorCode::NoReader, ENXIO)
                                                                                   : fileError(errno);
    return nullptr;
  }
  // A terminal (the program's own, or a serial port) is no log.
  if (isatty(fd)) {
    close(fd);
    error = {ErrorCode::Terminal};
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  error = {};
  return std::unique_ptr<AppendFile>(new AppendFile(fd));
}

bool AppendFile::isFile(const std::string& path) const {
  struct stat mine {
  }, other{};
  return fstat(fd_, &mine) == 0 && stat(path.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
         mine.st_ino == other.st_ino;
}

AppendFile::~AppendFile() { close(fd_); }

Error AppendFile::append(std::string_view bytes) {
  if (writeAll(fd_, bytes)) return {};
  return {ErrorCode::Failed, errno};
}

}  // namespace platform
