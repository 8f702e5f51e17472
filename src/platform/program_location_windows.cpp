/*
 * Finds the executable's directory and tests for entries through the wide-character Windows API.
 */
#include <windows.h>

#include <vector>

#include "platform/program_location.h"
#include "platform/windows_text.h"

namespace platform {

std::string executableDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A cut-off name returns the full buffer size, so only a smaller count is complete. Doubling
    // from 260 ends at 33280, where a still full buffer gives "".
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const auto slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::string() : windows::programPath(path.substr(0, slash));
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool entryExists(const std::string& path) {
  return GetFileAttributesW(windows::widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
