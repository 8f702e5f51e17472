// The terminal as the framework sees it: show a screen, deliver input events, and tell
// whether a key is waiting without taking it.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/screen.h"

namespace platform {

class Signals;

// Thrown by waitEvent once the program is to end: a stop signal came, or the terminal
// hung up (signal SIGHUP then). Its catcher tears the program down and ends it with
// endBySignal, so that a parent sees the signal as before.
struct StopRequested : std::exception {
  explicit StopRequested(int s) : signal(s) {}
  const char* what() const noexcept override { return "stopped by a signal"; }
  int signal;
};

struct InputEvent {
  enum class Kind : uint8_t { None, Key, MouseDown, MouseUp, MouseMove };
  Kind kind = Kind::None;
  uint16_t keyCode = 0;     // PC key code (platform/keys.h); text keys: scan 0, code-page byte
  uint8_t controlKeys = 0;  // kbShift / kbCtrlShift / kbAltShift bits
  int x = 0;                // mouse position in screen cells (0..79, 0..24)
  int y = 0;
  uint8_t buttons = 0;  // buttons held after the event (mbLeftButton ...)
  bool doubleClick = false;
};

// "Is a key waiting?" as the serial driver asks it between received bytes.
class KeyProbe {
 public:
  virtual ~KeyProbe() = default;
  // True when a key event is queued; reads what the terminal has ready first, but
  // never takes a key out of the queue.
  virtual bool keyWaiting() = 0;
  // Takes and drops the first waiting key (and anything queued before it); false when
  // none was waiting.
  virtual bool discardKey() = 0;
  // A descriptor that becomes readable when input arrives, for poll(); -1 when none.
  virtual int pollFd() const = 0;
};

class Terminal : public KeyProbe {
 public:
  // Shows the screen: only what changed since the last call reaches the terminal.
  virtual void show(const Screen& screen) = 0;
  // How many colours the terminal shows; below 8 it is a black-and-white one, which shows
  // attributes as reverse video, bold and underline (see monochromeRendition).
  virtual int colors() const { return 16; }
  // Next input event; waits until deadlineUs on the monotonic clock (negative: no
  // deadline; 0: do not wait at all). Returns false when the deadline passed without
  // an event.
  virtual bool waitEvent(InputEvent& ev, int64_t deadlineUs) = 0;
  // From now on a stop signal read from `signals` is a key that stays waiting, wakes
  // every wait on pollFd(), and makes waitEvent throw StopRequested. A terminal whose
  // system ends the program by itself (the Windows console's control handler) ignores it.
  virtual void watchStop(Signals& signals) { (void)signals; }
};

}  // namespace platform
