/*
 * Converts text, paths and error numbers between the forms Windows uses and the program's own.
 * Path conversion builds on text conversion and does the respelling of slashes and drives on the
 * UTF-8 side: before widening on the way to Windows, after narrowing on the way back. No function
 * keeps state between calls.
 */
#include "platform/windows_text.h"

#include <cerrno>

#include "platform/drive_paths.h"

namespace platform::windows {

std::wstring widen(std::string_view utf8) {
  // The API rejects a length of zero, so empty text must return before the calls.
  if (utf8.empty()) return {};
  // This call only measures; the second fills the buffer. As the length is passed explicitly, no
  // terminating null is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widePath(std::string_view path) { return widen(drivePathShown(path)); }

std::string programPath(std::wstring_view windowsPath) {
  // Only a result of exactly four characters, such as "/C:/", loses its last slash; "/C:/x" is
  // longer and keeps it.
  std::string out = drivePathTyped(narrow(windowsPath));
  // A drive's top folder as the drive's own name ("/C:").
  if (out.size() == 4 && out[0] == '/' && out[2] == ':' && out[3] == '/') out.pop_back();
  return out;
}

int errnoOf(DWORD error) {
  switch (error) {
    // Without this case, success would fall to the default and read as EIO.
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY: return ENODEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
  }
}

}  // namespace platform::windows
