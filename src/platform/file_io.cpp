#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// Creates a new, empty temporary file in the target's directory.
int createTemporary(const std::string& target, std::string& temporaryPath) {
  const std::string prefix = directoryOf(target) + "." + baseNameOf(target).substr(0, 100) + "." +
                             std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = prefix + std::to_string(temporaryCounter++) + ".tmp";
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

std::optional<std::string> readFileStart(const std::string& path, std::size_t maxBytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  bytes.resize(std::fread(bytes.data(), 1, maxBytes, f));
  std::fclose(f);
  return bytes;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string target;
  int existingMode = -1;
  if (!resolveTarget(path, target, existingMode)) return false;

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
