// One file in a private temporary directory for the fuzz targets of loaders that take
// a path; the directory goes when the process ends normally.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class TempFile {
 public:
  explicit TempFile(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumvera-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    directory_ = pattern;
    path_ = directory_ + "/" + name;
    instance() = this;
    std::atexit([] {
      if (TempFile* f = instance()) {
        unlink(f->path_.c_str());
        rmdir(f->directory_.c_str());
      }
    });
  }

  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }

  // Replaces the file's contents with the given bytes.
  void write(const uint8_t* data, size_t size) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    close(fd);
  }

 private:
  static TempFile*& instance() {
    static TempFile* current = nullptr;
    return current;
  }
  std::string directory_;
  std::string path_;
};

}  // namespace fuzz
