// The program object: owns the screen, the event loop and the three views around the
// desktop (menu bar, status line, desktop).
#pragma once

#include <deque>

#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "tv/desktop.h"
#include "tv/menus.h"
#include "tv/view.h"

// What the program needs of the operating system.
struct TPlatform {
  platform::Terminal& terminal;
  const platform::Clock& clock;
  const platform::FileSystem& files = platform::systemFileSystem();
};

struct TProgInit {
  TStatusLine* (*createStatusLine)(TRect);
  TMenuBar* (*createMenuBar)(TRect);
  TDeskTop* (*createDeskTop)(TRect);
};

class TProgram : public TGroup {
 public:
  TProgram(TPlatform& platform, const TProgInit& init);
  ~TProgram() override;

  virtual void run();
  void getEvent(TEvent& event) override;
  void putEvent(TEvent& event) override;
  Boolean eventAvail() override;
  void handleEvent(TEvent& event) override;
  virtual void idle();
  TPalette getPalette() const override;
  // Checks a freshly built view; returns it, or null after disposing of it.
  TView* validView(TView* p);
  // Paints the view tree and shows it on the terminal now (done before every wait for
  // input; long synchronous work calls it to show its starting state).
  void flushScreen();
  virtual void outOfMemory() {}

  static TStatusLine* initStatusLine(TRect r);
  static TMenuBar* initMenuBar(TRect r);
  static TDeskTop* initDeskTop(TRect r);

  static TProgram* application;
  static TDeskTop* deskTop;
  static TStatusLine* statusLine;
  static TMenuBar* menuBar;

  platform::Terminal& terminal() { return platform_.terminal; }
  const platform::Clock& clock() const { return platform_.clock; }
  const platform::FileSystem& files() const { return platform_.files; }
  const platform::Screen& screen() const { return screen_; }

 private:
  bool fetchInput(TEvent& event, int64_t deadlineUs);
  void noteMouse(const TEvent& event);
  TPlatform& platform_;
  // Auto-repeat while a mouse button is held: the last mouse event and when the next
  // evMouseAuto is due.
  bool mouseHeld_ = false;
  TEvent lastMouse_;
  int64_t autoDueUs_ = 0;
  std::deque<TEvent> pending_;
  platform::Screen screen_;
};

class TApplication : public TProgram {
 public:
  TApplication(TPlatform& platform, const TProgInit& init) : TProgram(platform, init) {}
};
