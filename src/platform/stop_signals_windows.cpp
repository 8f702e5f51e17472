// Stop requests of a run without a terminal on Windows: Ctrl+C, Ctrl+Break and the
// console being closed (or the session ending) reach a console control handler, which
// notes them as SIGINT or SIGTERM and sets an event that the serial line's waits watch.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/stop_signals.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

std::atomic<int> gCaught{0};
HANDLE gEvent = nullptr;

BOOL WINAPI onControl(DWORD type) {
  const int sig = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  gCaught.compare_exchange_strong(none, sig);
  if (gEvent) SetEvent(gEvent);
  // Closing the console ends the process when the handler returns: give the main
  // thread a moment to close the port and the trace.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(2000);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  gCaught = 0;
  gEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(onControl, FALSE);
  if (gEvent) CloseHandle(gEvent);
  gEvent = nullptr;
}

int StopSignals::pollFd() const { return gEvent ? windows::handleSlot(gEvent) : -1; }

int StopSignals::caught() const { return gCaught; }

}  // namespace platform
