#include "platform/windows_console.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/last_words.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l\x1b(B\x1b[?25l";
constexpr std::string_view kLeave = "\x1b[0m\x1b(B\x1b[0 q\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view kClear = "\x1b[0m\x1b(B\x1b[2J";

// What every way out needs, set up before anything can go wrong: the handles and the
// modes to give back, and the log's closing line.
struct Saved {
  std::atomic<bool> active{false};
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  DWORD inMode = 0;
  DWORD outMode = 0;
  UINT outputCodePage = 0;
  HANDLE lastWordsFile = INVALID_HANDLE_VALUE;
  char lastWords[512] = {};
  size_t lastWordsLength = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
};
Saved gSaved;
std::atomic<bool> gRestored{false};

void writeWide(HANDLE out, std::string_view utf8) {
  const std::wstring wide = windows::widen(utf8);
  size_t done = 0;
  while (done < wide.size()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16 * 1024));
    if (!WriteConsoleW(out, wide.data() + done, want, &n, nullptr) || n == 0) return;
    done += n;
  }
}

void restore() {
  if (!gSaved.active.load() || gRestored.exchange(true)) return;
  writeWide(gSaved.out, kLeave);
  SetConsoleMode(gSaved.in, gSaved.inMode);
  SetConsoleMode(gSaved.out, gSaved.outMode);
  if (gSaved.outputCodePage) SetConsoleOutputCP(gSaved.outputCodePage);
}

void sayLastWords(const char* signalName) {
  if (gSaved.lastWordsFile == INVALID_HANDLE_VALUE || gSaved.lastWordsLength == 0) return;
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
  if (type == CTRL_C_EVENT) return TRUE;
  restore();
  sayLastWords(type == CTRL_BREAK_EVENT ? "SIGINT" : "SIGTERM");
  ExitProcess(type == CTRL_BREAK_EVENT ? 130 : 143);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info) {
  restore();
  return gSaved.previousFilter ? gSaved.previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void restoreAtExit() { restore(); }

int colorsFromEnvironment() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor && *noColor ? 2 : 16;
}

std::string smallNotice(int cols, int rows) {
  const std::string text =
      "Lumvera needs a window of at least 80x25 (now " + std::to_string(cols) + "x" + std::to_string(rows) + ").";
  const std::string line = text.substr(0, static_cast<size_t>(std::max(cols, 1)));
  const int left = std::max(0, (cols - static_cast<int>(line.size())) / 2);
  return "\x1b[?25l\x1b[" + std::to_string(std::max(rows / 2, 1)) + ";" + std::to_string(left + 1) + "H" + line;
}

}  // namespace

namespace term_restore {

bool setLastWords(int fd, std::string_view text) {
  if (text.size() > sizeof gSaved.lastWords - 16) return false;
  gSaved.lastWordsLength = 0;
  gSaved.lastWordsFile = fd == -1 ? INVALID_HANDLE_VALUE : windows::slotHandle(fd);
  std::memcpy(gSaved.lastWords, text.data(), text.size());
  gSaved.lastWordsLength = text.size();
  return true;
}

}  // namespace term_restore

WindowsConsole::WindowsConsole(const Clock& clock, int colors)
    : clock_(clock),
      in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      colors_(colors ? colors : colorsFromEnvironment()),
      writer_("UTF-8", OutputWriter::CursorShapes::Decscusr, colors_ < 8) {
  DWORD inMode = 0, outMode = 0;
  if (!GetConsoleMode(in_, &inMode) || !GetConsoleMode(out_, &outMode))
    throw std::runtime_error("the program has no console (it needs a console window or Windows Terminal)");
  if (gSaved.active.exchange(true)) throw std::logic_error("another WindowsConsole owns the console");
  gRestored = false;
  gSaved.in = in_;
  gSaved.out = out_;
  gSaved.inMode = inMode;
  gSaved.outMode = outMode;
  gSaved.outputCodePage = GetConsoleOutputCP();
  // Keys as records (Ctrl+C too), the mouse, size changes; no quick-edit selection,
  // which would swallow the clicks.
  SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS);
  if (!SetConsoleMode(out_,
                      ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN)) {
    SetConsoleMode(in_, inMode);
    gSaved.active = false;
    throw std::runtime_error("the console shows no VT sequences (Windows 10 1809 or later is needed)");
  }
  static bool hooked = false;
  if (!hooked) {
    std::atexit(restoreAtExit);
    hooked = true;
  }
  SetConsoleCtrlHandler(onControl, TRUE);
  gSaved.previousFilter = SetUnhandledExceptionFilter(onCrash);
  writeOut(kEnter);
  applySize(true);
}

WindowsConsole::~WindowsConsole() {
  restore();
  SetConsoleCtrlHandler(onControl, FALSE);
  SetUnhandledExceptionFilter(gSaved.previousFilter);
  gSaved.active = false;
}

int WindowsConsole::pollFd() const { return windows::handleSlot(in_); }

void WindowsConsole::writeOut(std::string_view utf8) { writeWide(out_, utf8); }

void WindowsConsole::applySize(bool redraw) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  int cols = kScreenWidth, rows = kScreenHeight, left = 0, top = 0;
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    cols = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    left = info.srWindow.Left;
    top = info.srWindow.Top;
  }
  decoder_.setWindowCorner(left, top);
  if (!redraw && cols == columns_ && rows == rows_) return;
  columns_ = cols;
  rows_ = rows;
  tooSmall_ = cols < kScreenWidth || rows < kScreenHeight;
  if (tooSmall_) queue_.clear();  // typed for a screen that is no longer seen
  std::string out(kClear);
  writer_.reset();
  if (tooSmall_) {
    out += smallNotice(cols, rows);
  } else {
    const int ox = (cols - kScreenWidth) / 2, oy = (rows - kScreenHeight) / 2;
    writer_.setGeometry(ox, oy, cols);
    decoder_.setOrigin(ox, oy);
    if (haveFrame_) out += writer_.update(nullptr, last_);
  }
  writeOut(out);
}

void WindowsConsole::takeReadable() {
  // Bounded, so that a flood of input cannot keep the caller here.
  for (int round = 0; round < 16; ++round) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, records, 64, &n) || n == 0) return;
    std::vector<InputEvent> events;
    bool resized = false;
    for (DWORD i = 0; i < n; ++i) resized |= decoder_.decode(records[i], events);
    if (resized) applySize(false);
    // While the notice hides the screen, keys and clicks would act on views no one sees.
    if (!tooSmall_) queue_.insert(queue_.end(), events.begin(), events.end());
  }
}

void WindowsConsole::show(const Screen& screen) {
  const bool first = !haveFrame_;
  const Screen previous = last_;
  last_ = screen;
  haveFrame_ = true;
  if (tooSmall_) return;
  writeOut(writer_.update(first ? nullptr : &previous, screen));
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
    if (deadlineUs >= 0 && now >= deadlineUs) return false;
    DWORD ms = INFINITE;
    if (deadlineUs >= 0) {
      const int64_t left = (deadlineUs - now + 999) / 1000;  // never wake before the deadline
      ms = left >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
    }
    if (WaitForSingleObject(in_, ms) == WAIT_TIMEOUT && deadlineUs >= 0 && clock_.monotonicUs() >= deadlineUs)
      return false;
  }
}

bool WindowsConsole::keyWaiting() {
  takeReadable();
  for (const InputEvent& e : queue_)
    if (e.kind == InputEvent::Kind::Key) return true;
  return false;
}

bool WindowsConsole::discardKey() {
  takeReadable();
  for (size_t i = 0; i < queue_.size(); ++i)
    if (queue_[i].kind == InputEvent::Kind::Key) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
  return false;
}

}  // namespace platform
