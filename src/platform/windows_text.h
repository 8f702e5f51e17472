// What the Windows side of the platform shares: UTF-8 to the wide-character API and
// back, Windows' error numbers as errno values, and handles in the int slots that the
// interfaces keep for descriptors.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::windows {

// UTF-8 (a path: either slash) to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// Paths as the program spells them: '/' between names, and a drive (or a share) as the
// first name of an absolute path ("/C:/Users/x" is C:\Users\x), so that the file dialog
// walks from "/", where the drives are, as on any other system. Relative paths stay
// relative.
std::wstring widePath(std::string_view path);
// A path Windows gives ("C:\Users\x") in that spelling ("/C:/Users/x").
std::string programPath(std::wstring_view windowsPath);

// The errno value that says what a Windows error number says (EIO for the rest), so
// that the program's own words for it (fileError, systemReason) serve both systems.
int errnoOf(DWORD error);
inline int lastErrno() { return errnoOf(GetLastError()); }

// A handle where an interface has an int for a descriptor: Windows keeps handle values
// within 32 bits (sign-extended), so the conversion loses nothing; -1 stays "none".
inline int handleSlot(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
inline HANDLE slotHandle(int slot) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(slot)); }

// A bound in microseconds for the Wait functions, rounded up: a wait never ends before
// its bound.
inline DWORD waitMs(int64_t timeoutUs) {
  if (timeoutUs <= 0) return 0;
  const int64_t ms = (timeoutUs + 999) / 1000;
  return ms >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Owns a handle; closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (*this) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform::windows
