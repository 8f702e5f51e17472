// The file system through the wide-character API: names in UTF-8, drive letters.
#include <windows.h>

#include "platform/directory.h"
#include "platform/drive_paths.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

// FILETIME counts 100 ns ticks from 1601; the constant is the distance to 1970 in such ticks. A
// time 15,000,000 ticks past 1970 gives 1,500,000 us, passed on as 1 s and 500,000,000 ns.
std::optional<LocalTime> localOfFileTime(const FILETIME& ft) {
  const auto ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const int64_t us = (ticks - 116'444'736'000'000'000) / 10;
  return localTimeOf(us / 1'000'000, us % 1'000'000 * 1000);
}

DirEntry entryOf(std::string name, DWORD attributes, uint64_t size, const FILETIME& written) {
  DirEntry e;
  e.name = std::move(name);
  e.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DirEntry::Kind::Directory
           : (attributes & FILE_ATTRIBUTE_DEVICE)  ? DirEntry::Kind::Other
                                                   : DirEntry::Kind::File;
  if (e.kind == DirEntry::Kind::File) e.size = size;
  e.modified = localOfFileTime(written);
  return e;
}

class SystemFileSystem final : public FileSystem {
 public:
  std::vector<DirEntry> list(const std::string& dir) const override {
    std::vector<DirEntry> out;
    if (isTop(dir)) {
      // The top of the tree: the drives.
      const DWORD drives = GetLogicalDrives();
      for (int d = 0; d < 26; ++d)
        if (drives & (1u << d))
          out.push_back(
              DirEntry{std::string(1, static_cast<char>('A' + d)) + ":", DirEntry::Kind::Directory, 0, std::nullopt});
      return out;
    }
    std::wstring pattern = windows::widePath(dir);
    // The search needs a wildcard to go through the contents; without it, the call would look for
    // the directory itself. A separator already there is not doubled.
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return out;
    // The first call has already filled fd, so the body runs before FindNextFileW. The continue
    // below jumps to the loop condition and therefore still moves on to the next entry.
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
      // A high half of 1 and a low half of 0 mean 4 GiB.
      const uint64_t size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      out.push_back(entryOf(windows::narrow(name), fd.dwFileAttributes, size, fd.ftLastWriteTime));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
  }
  std::optional<DirEntry> entry(const std::string& path) const override {
    // Trailing separators are cut for the name only: "/C:/Users/" gives "Users" and "/C:/" gives
    // "C:".
    auto end = path.find_last_not_of("/\\");
    std::string trimmed = end == std::string::npos ? std::string() : path.substr(0, end + 1);
    auto slash = trimmed.find_last_of("/\\");
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    // The top exists only in the program's paths, so it is answered without asking the system.
    if (isTop(path)) return DirEntry{"/", DirEntry::Kind::Directory, 0, std::nullopt};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(windows::widePath(path).c_str(), GetFileExInfoStandard, &data)) {
      // A drive's root has no attributes of its own on some systems.
      if (name.size() == 2 && name[1] == ':' && GetDriveTypeW(windows::widePath(path).c_str()) > DRIVE_NO_ROOT_DIR)
        return DirEntry{name, DirEntry::Kind::Directory, 0, std::nullopt};
      return std::nullopt;
    }
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return entryOf(std::move(name), data.dwFileAttributes, size, data.ftLastWriteTime);
  }
  std::string currentDirectory() const override {
    // Asked with no buffer, the call returns the size including the NUL; the second call returns
    // the length without it. For C:\Users that is 9, then 8. A result of n or more means the
    // directory changed to a longer one in between.
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, cwd.data());
    if (got == 0 || got >= n) return "/";
    cwd.resize(got);
    return windows::programPath(cwd);
  }
  std::string shownPath(std::string_view programPath) const override { return drivePathShown(programPath); }
  std::string typedPath(std::string_view typed, std::string_view within) const override {
    return drivePathTyped(typed, within);
  }

 private:
  // "/" and "", "/." and the like: the top, where the drives are ("/.." of a drive too).
  static bool isTop(const std::string& path) { return path.find_first_not_of("/\\.") == std::string::npos; }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const SystemFileSystem fs;
  return fs;
}

bool pathTooLong(const std::string& path) {
  // MAX_PATH includes the terminating NUL, so 259 units is the longest path accepted.
  if (windows::widePath(path).size() >= MAX_PATH) return true;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find_first_of("/\\", start);
    if (slash == std::string::npos) slash = path.size();
    // Names are measured in UTF-16 units, not UTF-8 bytes: 200 letters "á" take 400 bytes but only
    // 200 units, and pass.
    if (windows::widen(std::string_view(path).substr(start, slash - start)).size() > 255) return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace platform
