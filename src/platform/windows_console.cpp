/*
 * Shows the 80x25 screen centred in a Windows console, on a screen buffer of its own, so that
 * switching back brings the old contents up again. show() sends the changed part of each row;
 * input goes from console records through the decoder into queue_, which waitEvent, keyWaiting and
 * discardKey look at after takeReadable() has refilled it. A size change arrives by the same path
 * and makes applySize() lay the screen out anew. The globals hold what restore() needs, since the
 * destructor, exit(), the control handler or the crash filter may be the one to give the console
 * back.
 */
#include "platform/windows_console.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"
#include "platform/last_words.h"
#include "platform/output_writer.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

// What every way out needs, set up before anything can go wrong: the handles and the
// modes to give back, and the log's closing line.
struct Saved {
  // True while a WindowsConsole owns the console; restore() does nothing without it.
  std::atomic<bool> active{false};
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  DWORD inMode = 0;
  HANDLE lastWordsFile = INVALID_HANDLE_VALUE;
  char lastWords[512] = {};
  size_t lastWordsLength = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
};
Saved gSaved;
// Several ways out can follow one another, such as the destructor and then exit(): the exchange in
// restore() lets only the first one act.
std::atomic<bool> gRestored{false};

void restore() {
  if (!gSaved.active.load() || gRestored.exchange(true)) return;
  SetConsoleActiveScreenBuffer(gSaved.out);
  SetConsoleMode(gSaved.in, gSaved.inMode);
}

void sayLastWords(const char* signalName) {
  if (gSaved.lastWordsFile == INVALID_HANDLE_VALUE || gSaved.lastWordsLength == 0) return;
  // Large enough: setLastWords takes at most 512 - 16 = 496 bytes, and "SIGTERM" with the newline
  // adds 8.
  char line[600];
  const size_t nameLength = std::strlen(signalName);
  std::memcpy(line, gSaved.lastWords, gSaved.lastWordsLength);
  std::memcpy(line + gSaved.lastWordsLength, signalName, nameLength);
  line[gSaved.lastWordsLength + nameLength] = '\n';
  DWORD n = 0;
  WriteFile(gSaved.lastWordsFile, line, static_cast<DWORD>(gSaved.lastWordsLength + nameLength + 1), &n, nullptr);
}

// Ctrl+Break, the window closed, the session ending: Ctrl+C is a key in raw input.
BOOL WINAPI onControl(DWORD type) {
  // TRUE counts the event as handled, so the default handler does not end the process.
  if (type == CTRL_C_EVENT) return TRUE;
  restore();
  sayLastWords("SIGTERM");  // as the commands count them (signals_windows.cpp)
  // 143 is 128 + 15, the status a shell reports for a program ended by SIGTERM.
  ExitProcess(143);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  restore();
  // The console is usable again before an earlier filter, or the system's own crash handling,
  // takes over.
  return gSaved.previousFilter ? gSaved.previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void restoreAtExit() { restore(); }

int colorsFromEnvironment() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor && *noColor ? 2 : 16;
}

}  // namespace

namespace term_restore {

bool setLastWords(int fd, std::string_view text) {
  if (text.size() > sizeof gSaved.lastWords - 16) return false;
  // A zero length makes sayLastWords do nothing, so it is set before the file and text change, and
  // the real length comes last.
  gSaved.lastWordsLength = 0;
  gSaved.lastWordsFile = fd == -1 ? INVALID_HANDLE_VALUE : windows::slotHandle(fd);
  if (!text.empty()) std::memcpy(gSaved.lastWords, text.data(), text.size());
  gSaved.lastWordsLength = text.size();
  return true;
}

}  // namespace term_restore

WindowsConsole::WindowsConsole(const Clock& clock, int colors)
    : clock_(clock),
      in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      screen_(INVALID_HANDLE_VALUE),
      colors_(colors ? colors : colorsFromEnvironment()) {
  DWORD inMode = 0, outMode = 0;
  if (!GetConsoleMode(in_, &inMode) || !GetConsoleMode(out_, &outMode))
    throw std::runtime_error("the program has no console (it needs a console window or Windows Terminal)");
  // Claims the console before anything is changed; a second instance fails here and leaves the
  // first one's saved state alone.
  if (gSaved.active.exchange(true)) throw std::logic_error("another WindowsConsole owns the console");
  screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen_ == INVALID_HANDLE_VALUE) {
    // The destructor does not run when the constructor throws, so the claim is given up by hand.
    gSaved.active = false;
    throw std::runtime_error("the console gives no screen buffer");
  }
  // An earlier console's restore() left this true; without the reset this one would never be
  // restored.
  gRestored = false;
  gSaved.in = in_;
  gSaved.out = out_;
  gSaved.inMode = inMode;
  // Keys as records (Ctrl+C too), the mouse, size changes; no quick-edit selection,
  // which would swallow the clicks.
  SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS);
  // Underlined cells for the black-and-white look.
  SetConsoleMode(screen_, ENABLE_PROCESSED_OUTPUT | ENABLE_LVB_GRID_WORLDWIDE);
  // An atexit registration cannot be taken back, so it is made once per process and serves later
  // consoles too.
  static bool hooked = false;
  if (!hooked) {
    std::atexit(restoreAtExit);
    hooked = true;
  }
  SetConsoleCtrlHandler(onControl, TRUE);
  gSaved.previousFilter = SetUnhandledExceptionFilter(onCrash);
  SetConsoleActiveScreenBuffer(screen_);
  applySize(true);
}

WindowsConsole::~WindowsConsole() {
  // First the old buffer is made active, then screen_ can be closed; the claim is released last,
  // when a new console may start.
  restore();
  SetConsoleCtrlHandler(onControl, FALSE);
  SetUnhandledExceptionFilter(gSaved.previousFilter);
  CloseHandle(screen_);
  gSaved.active = false;
}

int WindowsConsole::pollFd() const { return windows::handleSlot(in_); }

WORD WindowsConsole::attributeOf(uint8_t pc) const {
  // The console's attribute bits are the PC's: foreground in the low nibble, background
  // in the high one, blue, green, red and bright in each.
  if (colors_ >= 8) return pc;
  // Plain text becomes 0x07, bold 0x0F, reverse 0x70 and both together 0xF0; underline adds its
  // bit to any of these.
  const Rendition r = monochromeRendition(pc);
  WORD a = r.bold ? 0x0F : 0x07;
  if (r.reverse) a = r.bold ? 0xF0 : 0x70;
  if (r.underline) a |= COMMON_LVB_UNDERSCORE;
  return a;
}

// Fits the buffer to the window, then draws either the centred screen or the notice that the
// window is too small. The constructor forces this with redraw; later calls return early when the
// size in cells is unchanged.
void WindowsConsole::applySize(bool redraw) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  int cols = kScreenWidth, rows = kScreenHeight;
  if (GetConsoleScreenBufferInfo(screen_, &info)) {
    // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
    cols = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    // The buffer as large as the window: nothing to scroll to.
    if (info.dwSize.X != cols || info.dwSize.Y != rows) {
      // The window moves to the top left corner first, because a buffer cannot be cut down to less
      // than its window covers.
      SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
      SetConsoleWindowInfo(screen_, TRUE, &window);
      SetConsoleScreenBufferSize(screen_, COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
    }
  }
  decoder_.setWindowCorner(0, 0);
  if (!redraw && cols == columns_ && rows == rows_) return;
  columns_ = cols;
  rows_ = rows;
  tooSmall_ = cols < kScreenWidth || rows < kScreenHeight;
  if (tooSmall_) queue_.clear();  // typed for a screen that is no longer seen
  // Blanks the whole window, since writeCells never touches the margins and an old notice or frame
  // may still stand there.
  DWORD n = 0;
  FillConsoleOutputCharacterW(screen_, L' ', static_cast<DWORD>(cols * rows), COORD{0, 0}, &n);
  FillConsoleOutputAttribute(screen_, 0x07, static_cast<DWORD>(cols * rows), COORD{0, 0}, &n);
  if (tooSmall_) {
    CONSOLE_CURSOR_INFO hidden{1, FALSE};
    SetConsoleCursorInfo(screen_, &hidden);
    const std::wstring text = windows::widen("Lumvera needs a window of at least 80x25 (now " + std::to_string(cols) +
                                             "x" + std::to_string(rows) + ").");
    // The notice is cut to the window's width, then centred: at 60x20 its 53 characters start in
    // column 3 of row 10, at 40 columns the first 40 start in column 0.
    const auto shown = static_cast<DWORD>(std::min<size_t>(text.size(), static_cast<size_t>(std::max(cols, 1))));
    const auto left = static_cast<SHORT>(std::max(0, (cols - static_cast<int>(shown)) / 2));
    WriteConsoleOutputCharacterW(screen_, text.c_str(), shown, COORD{left, static_cast<SHORT>(rows / 2)}, &n);
    return;
  }
  // A 120x30 window gives the origin 20, 2. The decoder gets the same origin as the drawing.
  originX_ = (cols - kScreenWidth) / 2;
  originY_ = (rows - kScreenHeight) / 2;
  decoder_.setOrigin(originX_, originY_);
  // last_ may be newer than anything drawn, as show() stores frames while the notice is up. All
  // cells are written because the window was just blanked.
  if (haveFrame_) {
    writeCells(last_, true);
    placeCursor(last_);
  }
}

// Writes one span per row, from the first to the last cell that differs from last_: changes in
// columns 10 and 14 send the five cells 10 to 14. With all set, whole rows go out without
// comparing.
void WindowsConsole::writeCells(const Screen& screen, bool all) {
  const Screen& shown = last_;
  for (int y = 0; y < kScreenHeight; ++y) {
    int x0 = 0, x1 = kScreenWidth;
    if (!all) {
      while (x0 < kScreenWidth && screen.at(x0, y) == shown.at(x0, y)) ++x0;
      if (x0 == kScreenWidth) continue;
      while (x1 > x0 && screen.at(x1 - 1, y) == shown.at(x1 - 1, y)) --x1;
    }
    CHAR_INFO cells[kScreenWidth];
    for (int x = x0; x < x1; ++x) {
      const Cell& c = screen.at(x, y);
      const char32_t u = c.ch == 0 ? U' ' : cpToUnicode(c.ch);
      // A cell holds one UTF-16 unit, so a character that needs a surrogate pair is shown as a
      // question mark.
      cells[x - x0].Char.UnicodeChar = u > 0xFFFF ? L'?' : static_cast<wchar_t>(u);
      cells[x - x0].Attributes = attributeOf(c.attr);
    }
    SMALL_RECT area{static_cast<SHORT>(originX_ + x0), static_cast<SHORT>(originY_ + y),
                    static_cast<SHORT>(originX_ + x1 - 1), static_cast<SHORT>(originY_ + y)};
    WriteConsoleOutputW(screen_, cells, COORD{static_cast<SHORT>(x1 - x0), 1}, COORD{0, 0}, &area);
  }
}

void WindowsConsole::placeCursor(const Screen& screen) {
  CONSOLE_CURSOR_INFO cursor{screen.cursorBlock ? 100u : 15u, screen.cursorVisible ? TRUE : FALSE};
  SetConsoleCursorInfo(screen_, &cursor);
  if (screen.cursorVisible)
    SetConsoleCursorPosition(
        screen_, COORD{static_cast<SHORT>(originX_ + screen.cursorX), static_cast<SHORT>(originY_ + screen.cursorY)});
}

void WindowsConsole::takeReadable() {
  // Bounded, so that a flood of input cannot keep the caller here.
  for (int round = 0; round < 16; ++round) {
    // ReadConsoleInputW blocks on an empty buffer, so the count is asked first. One call takes at
    // most 16 * 64 = 1024 records.
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, records, 64, &n) || n == 0) return;
    std::vector<InputEvent> events;
    bool resized = false;
    for (DWORD i = 0; i < n; ++i) resized |= decoder_.decode(records[i], events);
    // Done before the events are queued, so that tooSmall_ already tells of the new size.
    if (resized) applySize(false);
    // While the notice hides the screen, keys and clicks would act on views no one sees.
    if (!tooSmall_) queue_.insert(queue_.end(), events.begin(), events.end());
  }
}

void WindowsConsole::show(const Screen& screen) {
  const bool first = !haveFrame_;
  if (!tooSmall_) {
    writeCells(screen, first);
    placeCursor(screen);
  }
  // Stored only after the drawing, which compares against the previous frame, and also while the
  // window is too small, for applySize() to draw later.
  last_ = screen;
  haveFrame_ = true;
}

bool WindowsConsole::waitEvent(InputEvent& ev, int64_t deadlineUs) {
  for (;;) {
    takeReadable();
    if (!queue_.empty()) {
      ev = queue_.front();
      queue_.pop_front();
      return true;
    }
    const int64_t now = clock_.monotonicUs();
    // With a deadline of 0 this returns after a single look at the input.
    if (deadlineUs >= 0 && now >= deadlineUs) return false;
    DWORD ms = INFINITE;
    if (deadlineUs >= 0) {
      // Rounded up: 1500 microseconds left make a wait of 2 ms.
      const int64_t left = (deadlineUs - now + 999) / 1000;  // never wake before the deadline
      // INFINITE itself would mean no timeout, so a very long wait stops one short of it and the
      // loop goes round again.
      ms = left >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
    }
    // A wake-up need not bring an event, as a record may decode to none; the loop then looks again
    // and waits for the time left.
    if (WaitForSingleObject(in_, ms) == WAIT_TIMEOUT && deadlineUs >= 0 && clock_.monotonicUs() >= deadlineUs)
      return false;
  }
}

bool WindowsConsole::keyWaiting() {
  takeReadable();
  // Mouse events in the queue do not count as a key.
  for (const InputEvent& e : queue_)
    if (e.kind == InputEvent::Kind::Key) return true;
  return false;
}

bool WindowsConsole::discardKey() {
  takeReadable();
  for (size_t i = 0; i < queue_.size(); ++i)
    if (queue_[i].kind == InputEvent::Kind::Key) {
      // Drops the key and the mouse events ahead of it: with move, click, key, key queued, i is 2
      // and three entries go.
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
  return false;
}

}  // namespace platform
