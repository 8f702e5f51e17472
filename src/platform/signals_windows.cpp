// The stop requests of Windows as the signals of the program: Ctrl+C is SIGINT;
// Ctrl+Break, the console being closed and the session ending are SIGTERM. They reach
// a console control handler (on a thread of its own), which notes the first and sets an
// event that every wait of the lines watches.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/signals.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

std::atomic<int> gCaught{0};
HANDLE gEvent = nullptr;

BOOL WINAPI onControl(DWORD type) {
  int none = 0;
  gCaught.compare_exchange_strong(none, type == CTRL_C_EVENT ? SIGINT : SIGTERM);
  if (gEvent) SetEvent(gEvent);
  // Past a closed console the process ends when the handler returns: the main thread
  // gets a moment to close the port and the trace.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(2000);
  return TRUE;
}

}  // namespace

struct Signals::System {
  HANDLE event = nullptr;
};

Signals::Signals(HangUp hangUp) : hangUp_(hangUp), system_(std::make_unique<System>()) {
  gCaught = 0;
  system_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gEvent = system_->event;
  SetConsoleCtrlHandler(onControl, TRUE);
}

Signals::~Signals() {
  SetConsoleCtrlHandler(onControl, FALSE);
  gEvent = nullptr;
  if (system_->event) CloseHandle(system_->event);
}

// Windows has no hang-up to read the configuration again on.
void Signals::take() {
  if (stop_ == 0) stop_ = gCaught.load();
}

int Signals::stopSignal() {
  take();
  return stop_;
}

int Signals::pollFd() const { return system_->event ? windows::handleSlot(system_->event) : -1; }

SignalEvent Signals::wait(int64_t timeoutUs) {
  take();
  if (stop_ != 0) return SignalEvent::Stop;
  const DWORD ms = timeoutUs < 0 ? INFINITE : static_cast<DWORD>((timeoutUs + 999) / 1000);
  WaitForSingleObject(system_->event, ms);
  take();
  return stop_ != 0 ? SignalEvent::Stop : SignalEvent::None;
}

// No signal can end a process here: the status says which one it was.
void endBySignal(int signal) { std::_Exit(128 + signal); }

}  // namespace platform
