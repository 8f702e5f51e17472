// The program's small files through the wide-character API: names in UTF-8 (Hungarian
// letters included), saves written through to the disk and put in place by
// ReplaceFileW (an existing file keeps its attributes) or MoveFileExW.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/file_io.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

using windows::Handle;
using windows::widePath;

// Numbers the temporary files of this process; being atomic, it gives two threads saving at once
// different names.
std::atomic<unsigned> temporaryCounter{0};

// The mark and the ending both build the names in writeFileAtomically() and recognise them in
// temporaryOwner(), so the two uses must keep the same form.
constexpr std::string_view kTemporaryMark = ".lumvera-";
constexpr std::string_view kTemporaryEnd = ".tmp";

// Either slash separates names on Windows: "C:\a/b.dat" splits into "C:\a/" and "b.dat".
size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string directoryOf(const std::string& path) {
  const auto slash = lastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in a name of our temporary form ".NAME.lumvera-PID-N.tmp", or 0.
DWORD temporaryOwner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporaryEnd)) return 0;
  name.remove_suffix(kTemporaryEnd.size());
  // The last mark counts, since NAME may contain the same text itself. A mark at the very start
  // leaves no room for a NAME and is refused.
  const auto mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const auto dash = rest.find('-');
  // At most nine digits are taken, so the number fits the 32-bit long that atol() returns on
  // Windows. For "1234-5" the dash is at 4 and the result is 1234; a second dash fails the digit
  // check below.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) return 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
  return static_cast<DWORD>(std::atol(std::string(rest.substr(0, dash)).c_str()));
}

// Answers true only on proof that the process has ended, because the caller deletes a file on the
// strength of it. A process that may not be opened, for example one of another user, counts as
// running.
bool processGone(DWORD pid) {
  Handle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  // A process object can outlive its process while somebody holds a handle to it, so a successful
  // open is not enough and the exit code decides.
  return GetExitCodeProcess(p.get(), &code) && code != STILL_ACTIVE;
}

// The first call returns the size with the closing null, the second the length without it: for
// "C:\a" 5 and then 4. A second result of n or more means that the path grew in between, for
// instance through a change of the working directory; then, as on other failures, the path is
// returned as given.
std::wstring fullPath(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return path;
  full.resize(got);
  return full;
}

// Call it straight after the call that failed: another API call in between may replace the last
// error.
Error lastFileError() { return fileError(windows::lastErrno()); }

// What a name is before it is opened: a regular file, or why not (a device name such as
// COM5 or NUL has no attributes of a file on a disk).
Error regularFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return lastFileError();
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return {ErrorCode::NotRegularFile};
  return {};
}

FileBytes readUpTo(const std::string& path, std::size_t limit) {
  FileBytes out;
  const std::wstring wide = widePath(path);
  // Asked before opening, because opening a device can itself have an effect.
  if ((out.error = regularFile(wide))) return out;
  Handle h(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    out.error = lastFileError();
    return out;
  }
  // Checked again on what was opened: the name may have changed in between.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) {
    out.error = {ErrorCode::NotRegularFile};
    return out;
  }
  // The buffer starts at 64 KiB at most and doubles when full, so a large limit costs no memory
  // for a small file. With a limit of 100,000 it grows from 65,536 to 100,000 and reading stops
  // there.
  out.bytes.resize(std::min<std::size_t>(limit, 64 * 1024));
  std::size_t done = 0;
  for (;;) {
    if (done == out.bytes.size()) {
      if (done >= limit) break;
      out.bytes.resize(std::min(limit, done * 2));
    }
    DWORD n = 0;
    // ReadFile takes a 32-bit count, so a larger request is cut to 1 GiB and the loop fetches the
    // rest.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(out.bytes.size() - done, 1u << 30));
    if (!ReadFile(h.get(), out.bytes.data() + done, want, &n, nullptr)) {
      out.error = {ErrorCode::Failed, windows::lastErrno()};
      break;
    }
    if (n == 0) break;
    done += n;
  }
  // Drops the part of the buffer that was never filled. After a failed read nothing is returned,
  // so a caller cannot take half a file for a whole one.
  out.bytes.resize(done);
  if (out.error) out.bytes.clear();
  return out;
}

bool writeAll(HANDLE h, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(h, bytes.data() + done, want, &n, nullptr)) return false;
    // Without this a write that makes no progress would loop forever. The error is set by hand
    // because WriteFile reported success and callers read the last error.
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

FileBytes readFileStart(const std::string& path, std::size_t maxBytes) { return readUpTo(path, maxBytes); }

FileBytes readWholeFile(const std::string& path, std::size_t maxBytes) {
  // Asks for one byte more than allowed: with a bound of 100, a file of 100 bytes passes, while a
  // 101st byte proves it too long without reading the rest.
  FileBytes out = readUpTo(path, maxBytes + 1);
  if (out && out.bytes.size() > maxBytes) {
    out.error = {ErrorCode::TooLarge};
    out.bytes.clear();
  }
  return out;
}

void removeStaleTemporaries(const std::string& dir, long minAgeSeconds) {
  const std::string prefix = dir.empty() || dir.back() == '/' || dir.back() == '\\' ? dir : dir + "\\";
  WIN32_FIND_DATAW fd{};
  // The pattern only narrows the search; temporaryOwner() decides whether a name really has our
  // form.
  HANDLE find = FindFirstFileExW(widePath(prefix + ".*" + std::string(kTemporaryEnd)).c_str(), FindExInfoBasic, &fd,
                                 FindExSearchNameMatch, nullptr, 0);
  // Clean-up is a side task: when nothing matches or the directory cannot be listed, it ends
  // quietly and the save goes on.
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME nowFt{};
  GetSystemTimeAsFileTime(&nowFt);
  // Joins the two halves into a count of 100 ns steps, signed so that a file dated in the future
  // gets a negative age and is kept.
  const auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  do {
    const std::string name = windows::narrow(fd.cFileName);
    const DWORD owner = temporaryOwner(name);
    if (owner == 0 || (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) continue;
    // Ten million steps make a second: 610,000,000 is 61 s, past the default of 60. The age is
    // tested first, which spares opening a process for recent files.
    if ((ticks(nowFt) - ticks(fd.ftLastWriteTime)) / 10'000'000 < minAgeSeconds || !processGone(owner)) continue;
    DeleteFileW(widePath(prefix + name).c_str());
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

Error writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return fileError(ENOENT);
  const std::wstring target = widePath(path);
  // A missing target is no error here, as it will be created. The refusals below come before any
  // temporary file exists, so they leave nothing to remove.
  const DWORD existing = GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return {ErrorCode::NotRegularFile, EISDIR};
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) return fileError(EACCES);

  const std::string dir = directoryOf(path);
  removeStaleTemporaries(dir);
  // The temporary file sits in the target's own directory, so putting it in place is a rename
  // within one volume, not a copy. "d\adat.dat" in process 1234 gives
  // "d\.adat.dat.lumvera-1234-0.tmp".
  const std::string prefix = dir + "." + baseNameOf(path).substr(0, 100) + std::string(kTemporaryMark) +
                             std::to_string(GetCurrentProcessId()) + "-";
  std::wstring temporary;
  Handle h;
  for (int attempt = 0; attempt < 100 && !h; ++attempt) {
    temporary = widePath(prefix + std::to_string(temporaryCounter++) + std::string(kTemporaryEnd));
    // CREATE_NEW fails on a name that exists instead of overwriting it, and the loop then tries
    // the next number. Share mode 0 keeps others from opening the file while it is half written.
    h = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!h && GetLastError() != ERROR_FILE_EXISTS) return lastFileError();
  }
  if (!h) return lastFileError();

  Error error;
  // The error is read at once, before closing the handle can change it.
  if (!writeAll(h.get(), bytes) || !FlushFileBuffers(h.get())) error = lastFileError();
  // Must be closed before the replacement or the deletion below: the file was opened without
  // sharing, so both would fail while the handle is open.
  h.reset();
  // The replacement is the save: the earlier file stays until it succeeds.
  if (!error) {
    // ReplaceFileW keeps the existing file's attributes; where it cannot be used (some
    // file systems, Wine with a bare name) the rename itself replaces it just as whole.
    bool replaced = existing != INVALID_FILE_ATTRIBUTES &&
                    ReplaceFileW(fullPath(target).c_str(), fullPath(temporary).c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    if (!replaced)
      replaced =
          MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) error = lastFileError();
  }
  if (error) {
    // The error to report is already stored, so the result of this deletion does not matter.
    DeleteFileW(temporary.c_str());
    return error;
  }
  return {};
}

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path, Error& error) {
  const std::wstring wide = widePath(path);
  const DWORD a = GetFileAttributesW(wide.c_str());
  // Opening a directory this way would fail as a plain denial of access; asking first gives the
  // caller the true reason.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    error = {ErrorCode::NotRegularFile, EISDIR};
    return nullptr;
  }
  // With FILE_APPEND_DATA and no general write access, the system puts each write at the current
  // end of the file, even when several processes share it. The handle is a bare one, so each
  // return below must close it or hand it on.
  HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = lastFileError();
    return nullptr;
  }
  // A console or a serial port is no log.
  if (GetFileType(h) == FILE_TYPE_CHAR) {
    CloseHandle(h);
    error = {ErrorCode::Terminal};
    return nullptr;
  }
  error = {};
  // The object now owns the handle, kept in the int fd_ in the form handleSlot() gives;
  // slotHandle() turns it back for each use.
  return std::unique_ptr<AppendFile>(new AppendFile(windows::handleSlot(h)));
}

bool AppendFile::isFile(const std::string& path) const {
  BY_HANDLE_FILE_INFORMATION mine{}, other{};
  // Access 0 asks only for the file's details, and the backup flag lets a directory be opened as
  // well. The volume serial number and file index together identify a file, so a hard link under
  // another name matches; a path that cannot be opened does not.
  Handle h(CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h && GetFileInformationByHandle(windows::slotHandle(fd_), &mine) &&
         GetFileInformationByHandle(h.get(), &other) && mine.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == other.nFileIndexHigh && mine.nFileIndexLow == other.nFileIndexLow;
}

AppendFile::~AppendFile() { CloseHandle(windows::slotHandle(fd_)); }

Error AppendFile::append(std::string_view bytes) {
  if (writeAll(windows::slotHandle(fd_), bytes)) return {};
  return {ErrorCode::Failed, windows::lastErrno()};
}

}  // namespace platform
