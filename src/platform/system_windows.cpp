#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <io.h>

#include <csignal>

#include "platform/serial_windows.h"
#include "platform/system.h"
#include "platform/windows_console.h"

namespace platform {

// The console needs no terminal type: WindowsConsole itself refuses one it cannot use.
std::string terminalProblem() { return {}; }

std::unique_ptr<Terminal> openSystemTerminal(const Clock& clock) { return std::make_unique<WindowsConsole>(clock); }

std::unique_ptr<SerialOpener> openSystemPorts() { return std::make_unique<WindowsSerialOpener>(); }

// Ctrl+C is SIGINT; Ctrl+Break and the console closed, SIGTERM (see StopSignals).
const char* stopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "?";
  }
}

bool stopsAreConsoleEvents() { return true; }

// Names reach Windows through the wide-character API, as UTF-8 here.
std::string fileNameCodeSet() { return "UTF-8"; }

std::vector<std::string> programArguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(windows::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

bool writeText(std::FILE* f, std::string_view text) {
  auto* const console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  std::fflush(f);  // what went before comes first
  const std::wstring wide = windows::widen(text);
  DWORD written = 0;
  return wide.empty() || (WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
                          written == wide.size());
}

}  // namespace platform
