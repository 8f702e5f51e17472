/*
 * Runs the application's event loop and keeps the terminal in step with the view tree. Events come
 * from the queue of put-back events first, then from the terminal; only when both are empty does
 * getEvent call idle(), flush the screen and sleep. Raw input becomes a TEvent in fetchInput, and
 * the status line may turn it into a command before a view sees it. The constructor publishes the
 * program and its three main views through static pointers, which the destructor clears again.
 */
#include "tv/program.h"

#include <algorithm>

#include "tv/palettes.h"

TProgram* TProgram::application = nullptr;
TDeskTop* TProgram::deskTop = nullptr;
TStatusLine* TProgram::statusLine = nullptr;
TMenuBar* TProgram::menuBar = nullptr;

TProgram::TProgram(TPlatform& platform, const TProgInit& init)
    : TGroup(TRect(0, 0, platform::kScreenWidth, platform::kScreenHeight)), platform_(platform) {
  // Set before the factories run, so that views can already reach the program while they are being
  // built.
  application = this;
  root = this;
  state |= sfModal;
  // Each factory gets the full screen rectangle and cuts out its own part, as the init functions
  // below do.
  TRect r = getExtent();
  if (init.createDeskTop) {
    deskTop = init.createDeskTop(r);
    insert(validView(deskTop));
  }
  if (init.createStatusLine) {
    statusLine = init.createStatusLine(r);
    insert(validView(statusLine));
  }
  if (init.createMenuBar) {
    menuBar = init.createMenuBar(r);
    insert(validView(menuBar));
  }
}

TProgram::~TProgram() {
  // Subviews go with the group; clear the globals that point at them first.
  deskTop = nullptr;
  statusLine = nullptr;
  menuBar = nullptr;
  // Cleared only while it still points here, so that destroying this program leaves another one's
  // pointer alone.
  if (application == this) application = nullptr;
  if (root == this) root = nullptr;
}

TStatusLine* TProgram::initStatusLine(TRect r) {
  r.a.y = r.b.y - 1;
  return new TStatusLine(r, {});
}

TMenuBar* TProgram::initMenuBar(TRect r) {
  r.b.y = r.a.y + 1;
  return new TMenuBar(r, {});
}

TDeskTop* TProgram::initDeskTop(TRect r) {
  // Leaves the first row to the menu bar and the last to the status line: 25 rows give rows 1 to
  // 23.
  r.a.y++;
  r.b.y--;
  return new TDeskTop(r);
}

TPalette TProgram::getPalette() const {
  // A terminal without colours gets the black-and-white palette.
  const char* palette = platform_.terminal.colors() < 8 ? pal::kAppMonochrome : pal::kAppColor;
  // The length is passed explicitly because the palettes contain zero bytes, which would end a C
  // string early. One size serves both, as palettes.h asserts.
  return TPalette(palette, static_cast<size_t>(pal::kAppColorSize));
}

void TProgram::run() { execute(); }

TView* TProgram::validView(TView* p) {
  if (!p) return nullptr;
  if (!p->valid(cmValid)) {
    TObject::destroy(p);
    return nullptr;
  }
  return p;
}

void TProgram::putEvent(TEvent& event) { pending_.push_back(event); }

// Input found here has already been taken from the terminal, so it is queued for the next
// getEvent.
Boolean TProgram::eventAvail() {
  if (!pending_.empty()) return True;
  TEvent e;
  if (fetchInput(e, 0)) {
    pending_.push_front(e);
    return True;
  }
  return False;
}

// Returns false when no input came by the deadline, a time on the monotonic clock, and then leaves
// event untouched. Input of another kind still returns true, as evNothing.
bool TProgram::fetchInput(TEvent& event, int64_t deadlineUs) {
  platform::InputEvent in;
  if (!platform_.terminal.waitEvent(in, deadlineUs)) return false;
  event = TEvent{};
  using K = platform::InputEvent::Kind;
  switch (in.kind) {
    case K::Key:
      event.what = evKeyDown;
      event.keyDown.keyCode = in.keyCode;
      event.keyDown.controlKeyState = in.controlKeys;
      break;
    case K::MouseDown:
    case K::MouseUp:
    case K::MouseMove:
      event.what = in.kind == K::MouseDown ? evMouseDown : in.kind == K::MouseUp ? evMouseUp : evMouseMove;
      event.mouse.where = {in.x, in.y};
      event.mouse.buttons = in.buttons;
      event.mouse.doubleClick = in.doubleClick;
      event.mouse.controlKeyState = in.controlKeys;
      break;
    default: event.what = evNothing; break;
  }
  return true;
}

namespace {
constexpr int64_t kAutoFirstUs = 400'000;  // first repeat of a held mouse button
constexpr int64_t kAutoNextUs = 100'000;   // the repeats after it
}  // namespace

// A press stores the whole event as the model for repeats; later moves update only its position,
// so the repeats keep the button data of the press.
void TProgram::noteMouse(const TEvent& event) {
  if (event.what == evMouseDown) {
    mouseHeld_ = true;
    lastMouse_ = event;
    autoDueUs_ = platform_.clock.monotonicUs() + kAutoFirstUs;
  } else if (event.what == evMouseUp) {
    mouseHeld_ = false;
  } else if (event.what == evMouseMove && mouseHeld_) {
    lastMouse_.mouse.where = event.mouse.where;
  }
}

void TProgram::getEvent(TEvent& event) {
  event = TEvent{};
  if (!pending_.empty()) {
    event = pending_.front();
    pending_.pop_front();
  } else if (fetchInput(event, 0)) {
    noteMouse(event);
  } else {
    // Nothing waiting: do the idle work, show the screen and sleep until input, the next
    // clock second or the next repeat of a held mouse button, whichever comes first.
    idle();
    // Follows idle() so that its changes are visible before the wait. Waiting input skips this
    // branch, so a burst of events is handled before the next repaint.
    flushScreen();
    int64_t now = platform_.clock.monotonicUs();
    int hundredths = platform_.clock.localTime().hundredths;
    // At 37 hundredths this waits 63 * 10,000 + 2,000 = 632,000 us; the extra 2 ms let the wait
    // end just after the second has changed.
    int64_t deadline = now + (100 - hundredths) * 10'000 + 2'000;
    if (mouseHeld_) deadline = std::min(deadline, autoDueUs_);
    if (fetchInput(event, deadline)) {
      noteMouse(event);
    } else if (mouseHeld_ && platform_.clock.monotonicUs() >= autoDueUs_) {
      event = lastMouse_;
      event.what = evMouseAuto;
      // Counted from now rather than from the missed due time, so slow handling doesn't build up a
      // backlog of repeats.
      autoDueUs_ = platform_.clock.monotonicUs() + kAutoNextUs;
    } else {
      event.what = evNothing;
    }
  }
  // Covers queued events as well as fresh ones.
  if (statusLine && (event.what == evKeyDown || (event.what == evMouseDown && statusLine->containsMouse(event))))
    statusLine->translate(event);
}

void TProgram::handleEvent(TEvent& event) {
  // The views go first; cmQuit ends the program's modal state only if none of them has cleared the
  // event.
  TGroup::handleEvent(event);
  if (event.what == evCommand && event.message.command == cmQuit) {
    endModal(cmQuit);
    clearEvent(event);
  }
}

void TProgram::idle() {}

void TProgram::flushScreen() {
  if (repaintRequested) {
    repaintRequested = false;
    TRect clip = getExtent();
    paintView(this, screen_, clip, {0, 0});
  }
  // The cursor of the focused view, if it shows one.
  TView* v = this;
  // Follows current down to the innermost view; a group without a current view is itself the end
  // of the chain.
  while (auto* g = dynamic_cast<TGroup*>(v)) {
    if (!g->current) break;
    v = g->current;
  }
  screen_.cursorVisible = false;
  // Only a view inside the innermost modal view shows its cursor (not one under a menu).
  bool inModal = !modalTop;
  for (const TView* u = v; u && !inModal; u = u->owner) inModal = u == modalTop;
  if (v && inModal && (v->state & sfCursorVis) && v->focused()) {
    TPoint p = v->makeGlobal(v->cursor);
    // A cursor position outside the screen leaves the cursor hidden.
    if (p.x >= 0 && p.y >= 0 && p.x < platform::kScreenWidth && p.y < platform::kScreenHeight) {
      screen_.cursorX = p.x;
      screen_.cursorY = p.y;
      screen_.cursorVisible = true;
      screen_.cursorBlock = (v->state & sfCursorIns) != 0;
    }
  }
  // Shown even when nothing was repainted, since the cursor may have moved or changed shape.
  platform_.terminal.show(screen_);
}
