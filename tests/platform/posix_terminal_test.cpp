// PosixTerminal on a pseudo-terminal: the test plays the terminal emulator on the master
// side; what the backend writes is applied to a small VT model.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/posix_terminal.h"
#include "platform/signals.h"
#include "platform/term_restore.h"
#include "term_emulator.h"

using namespace platform;

namespace {

constexpr std::chrono::seconds kPatience{10};  // generous bound for the pty to pass bytes on

class Pty {
 public:
  // Without a reader thread the master side is read while waiting (for tests that fork:
  // a child must not inherit locks another thread held).
  explicit Pty(bool readerThread = true, bool keyboardProtocol = false) {
    term_.speakKeyboardProtocol(keyboardProtocol);
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    resize(80, 25);
    EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
    if (readerThread) reader_ = std::thread([this] { readLoop(); });
  }
  ~Pty() {
    char c = 'x';
    EXPECT_EQ(write(stop_[1], &c, 1), 1);
    if (reader_.joinable()) reader_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(slave_);
    close(master_);
  }

  int slave() const { return slave_; }

  void resize(int cols, int rows) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      term_.resize(cols, rows);
    }
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  // Bytes typed on the keyboard; returns once the slave side can read them.
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())), 1);
  }

  // Waits until the condition holds on what the terminal received; false if it never did.
  bool waitFor(const std::function<bool(const testterm::Emulator&, const std::string&)>& cond) {
    if (!reader_.joinable()) {
      auto end = std::chrono::steady_clock::now() + kPatience;
      while (!cond(term_, output_)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{master_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 || !takeOutput()) return false;
      }
      return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return cond(term_, output_); });
  }
  size_t received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  // Lets a test scribble on the emulated screen (as a shell would while we are stopped).
  void feedEmulator(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    term_.feed(bytes);
  }

 private:
  void readLoop() {
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if ((fds[0].revents & POLLIN) && takeOutput()) continue;
      if (fds[1].revents) return;
    }
  }

  bool takeOutput() {
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(buf, static_cast<size_t>(n));
    term_.feed(std::string_view(buf, static_cast<size_t>(n)));
    // The terminal's answers to queries come back as input.
    std::string answers = term_.takeAnswers();
    if (!answers.empty()) {
      EXPECT_EQ(write(master_, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    }
    changed_.notify_all();
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  testterm::Emulator term_{80, 25};
  std::thread reader_;
};

Screen sample() {
  Screen s;
  for (auto& c : s.cells) c = {static_cast<uint8_t>(0xB1), 0x71};
  const std::string title = "Lumvera";
  for (size_t i = 0; i < title.size(); ++i) s.at(static_cast<int>(i), 0) = {static_cast<uint8_t>(title[i]), 0x70};
  s.at(0, 24) = {'F', 0x74};
  s.at(79, 24) = {'Z', 0x70};
  return s;
}

PosixTerminalOptions on(const Pty& pty) {
  PosixTerminalOptions o;
  o.inFd = pty.slave();
  o.outFd = pty.slave();
  o.codeSet = "UTF-8";
  o.colors = 16;  // whatever TERM and NO_COLOR say where the tests run
  return o;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

std::optional<InputEvent> next(PosixTerminal& t, const Clock& clock) {
  InputEvent ev;
  if (!t.waitEvent(ev, clock.monotonicUs() + 5'000'000)) return std::nullopt;
  return ev;
}

// Resizes the terminal the way a window manager does, then lets the backend notice it;
// the resize itself passes no event up.
void resizeTo(Pty& pty, PosixTerminal& t, const Clock& clock, int cols, int rows) {
  pty.resize(cols, rows);
  raise(SIGWINCH);
  InputEvent ev;
  EXPECT_FALSE(t.waitEvent(ev, clock.monotonicUs() + 20'000));
  EXPECT_EQ(t.columns(), cols);
  EXPECT_EQ(t.rows(), rows);
}

// The terminal ends up showing the screen at the given offset.
bool shows(Pty& pty, const Screen& s, int ox = 0, int oy = 0) {
  return pty.waitFor(
      [&](const testterm::Emulator& e, const std::string&) { return e.diff(s, ox, oy).empty() && e.errors().empty(); });
}

// A terminal on a fresh 80x25 pty.
class PosixTerminalOnPty : public ::testing::Test {
 protected:
  Pty pty;
  SystemClock clock;
  PosixTerminal t{clock, on(pty)};
};

TEST(PosixTerminal, RawModeWhileAliveRestoredAfter) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  SystemClock clock;
  {
    PosixTerminal t(clock, on(pty));
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string&) {
      return e.altScreen() && e.mouseSgr() && e.mouseButtons() && !e.autowrap() && !e.cursorVisible();
    }));
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(sameModes(before, after));
  EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string&) {
    return !e.altScreen() && !e.mouseSgr() && !e.mouseButtons() && e.autowrap() && e.cursorVisible() &&
           e.cursorShape() == 0 && e.defaultColours() && !e.decGraphics();
  }));
}

TEST(PosixTerminal, SecondInstanceAndNonTerminalAreRefused) {
  Pty pty;
  SystemClock clock;
  PosixTerminal t(clock, on(pty));
  EXPECT_THROW(PosixTerminal(clock, on(pty)), std::logic_error);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PosixTerminalOptions notATty;
  notATty.inFd = fds[0];
  notATty.outFd = fds[1];
  EXPECT_THROW(PosixTerminal(clock, notATty), std::runtime_error);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(PosixTerminalOnPty, KeyWaitingDoesNotTakeTheKey) {
  EXPECT_FALSE(t.keyWaiting());
  pty.type("a");
  EXPECT_TRUE(t.keyWaiting());
  EXPECT_TRUE(t.keyWaiting());
  auto ev = next(t, clock);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->kind, InputEvent::Kind::Key);
  EXPECT_EQ(ev->keyCode, 'a');
  EXPECT_FALSE(t.keyWaiting());
  EXPECT_FALSE(t.discardKey());

  // A mouse report is no key; discarding takes it along with the key after it.
  pty.type("\x1b[<0;1;1M");
  EXPECT_FALSE(t.keyWaiting());
  pty.type("\x1b[21~x");
  EXPECT_TRUE(t.keyWaiting());
  EXPECT_TRUE(t.discardKey());
  ev = next(t, clock);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->keyCode, 'x');

  // Ctrl+C is a key, not a signal.
  pty.type("\x03");
  ev = next(t, clock);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->keyCode, 3);
}

// A stop signal is a key for the driver's waits that stays, and ends every wait for
// input from then on, before what was typed.
TEST_F(PosixTerminalOnPty, AStopSignalIsAKeyThatStaysAndEndsTheWaits) {
  auto readable = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  Signals signals(Signals::HangUp::Stops);
  t.watchStop(signals);
  EXPECT_FALSE(t.keyWaiting());
  EXPECT_FALSE(readable(t.pollFd()));
  pty.type("a");
  EXPECT_TRUE(t.keyWaiting());
  raise(SIGTERM);
  EXPECT_TRUE(readable(t.pollFd())) << "the stop wakes a wait before it is read";
  EXPECT_TRUE(t.keyWaiting());
  EXPECT_TRUE(readable(t.pollFd())) << "and after";
  for (int i = 0; i < 2; ++i) {
    InputEvent ev;
    try {
      t.waitEvent(ev, clock.monotonicUs() + 5'000'000);
      ADD_FAILURE() << "the wait gave an event";
    } catch (const StopRequested& stop) {
      EXPECT_EQ(stop.signal, SIGTERM);
    }
  }
}

TEST_F(PosixTerminalOnPty, LoneEscapeIsAWaitingKeyAndBecomesEsc) {
  pty.type("\x1b");
  EXPECT_TRUE(t.keyWaiting());
  auto ev = next(t, clock);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->keyCode, kbEsc);
  pty.type("\x1b");
  EXPECT_TRUE(t.discardKey());
  EXPECT_FALSE(t.keyWaiting());
  pty.type("\x1b[1;5C");
  ev = next(t, clock);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->keyCode, kbCtrlRight);
}

TEST(PosixTerminal, ProgressiveKeyboardProtocolWhereTheTerminalOffersIt) {
  struct Case {
    const char* name;
    bool speaks;
  };
  for (const Case& c : {Case{"kitty-like terminal", true}, Case{"classic terminal", false}}) {
    Pty pty(true, c.speaks);
    SystemClock clock;
    PosixTerminal t(clock, on(pty));
    // The query, then a device-attributes request that every terminal answers.
    ASSERT_TRUE(pty.waitFor([](const testterm::Emulator&, const std::string& out) {
      return out.find("\x1b[?u\x1b[c") != std::string::npos;
    })) << c.name;
    // Typed after the answers: by the time it arrives they have been read.
    pty.type(c.speaks ? "\x1b[27u" : "x");
    auto ev = next(t, clock);
    ASSERT_TRUE(ev) << c.name;
    EXPECT_EQ(ev->keyCode, c.speaks ? kbEsc : 'x') << c.name;
    EXPECT_EQ(t.keysDisambiguated(), c.speaks) << c.name;
    EXPECT_TRUE(pty.waitFor([&](const testterm::Emulator& e, const std::string&) {
      return e.keyboardFlags(true) == (c.speaks ? 1 : 0) && e.keyboardFlags(false) == 0 && e.errors().empty();
    })) << c.name;

    // Continued after a stop: the mode is taken up again with the others. (No real stop
    // came before, which would have popped it: hence two pushes here.)
    if (c.speaks) {
      raise(SIGCONT);
      InputEvent ignored;
      EXPECT_FALSE(t.waitEvent(ignored, clock.monotonicUs() + 20'000));
      EXPECT_TRUE(
          pty.waitFor([](const testterm::Emulator& e, const std::string&) { return e.keyboardPushes(true) == 2; }));
    }
  }
}

TEST(PosixTerminal, DeadlinePassesWithoutInput) {
  Pty pty;
  InputEvent ev;
  {
    SystemClock clock;
    PosixTerminal t(clock, on(pty));
    EXPECT_FALSE(t.waitEvent(ev, clock.monotonicUs() + 20'000));
    EXPECT_FALSE(t.waitEvent(ev, clock.monotonicUs() - 1));  // already past
  }
  // A clock that never moves: a timed-out poll still ends the wait.
  FakeClock frozen;
  PosixTerminal t(frozen, on(pty));
  EXPECT_FALSE(t.waitEvent(ev, frozen.monotonicUs() + 20'000));
  pty.type("\x1b");
  ASSERT_TRUE(t.waitEvent(ev, -1));
  EXPECT_EQ(ev.keyCode, kbEsc);
}

TEST_F(PosixTerminalOnPty, OneChangedCellCostsOneCursorMoveAndTheCharacter) {
  Screen s = sample();
  t.show(s);
  ASSERT_TRUE(shows(pty, s));
  size_t before = pty.received();
  t.show(s);                   // unchanged: nothing at all
  s.at(40, 10) = {'X', 0x70};  // the colours of the last cell drawn: no SGR needed
  t.show(s);
  const std::string expected = "\x1b[11;41HX";
  ASSERT_TRUE(pty.waitFor(
      [&](const testterm::Emulator&, const std::string& out) { return out.size() >= before + expected.size(); }));
  EXPECT_EQ(pty.output().substr(before), expected);
}

TEST_F(PosixTerminalOnPty, LargerTerminalDrawsCentredAndTranslatesTheMouse) {
  Screen s = sample();
  t.show(s);
  resizeTo(pty, t, clock, 100, 30);
  EXPECT_TRUE(t.screenFits());
  ASSERT_TRUE(shows(pty, s, 10, 2));
  ASSERT_TRUE(pty.waitFor([&](const testterm::Emulator& e, const std::string&) {
    for (int x = 0; x < 100; ++x)
      if (e.at(x, 0).ch != U' ' || e.at(x, 29).ch != U' ') return false;
    return e.at(9, 10).ch == U' ' && e.at(90, 10).ch == U' ';  // margins cleared
  }));

  pty.type("\x1b[<0;11;3M\x1b[<0;90;27m\x1b[<0;5;3Mz");
  struct Want {
    InputEvent::Kind kind;
    int x, y;
    uint16_t key;
  };
  const Want wanted[] = {{InputEvent::Kind::MouseDown, 0, 0, 0},
                         {InputEvent::Kind::MouseUp, 79, 24, 0},
                         {InputEvent::Kind::Key, 0, 0, 'z'}};  // the press in the margin was dropped
  for (const Want& w : wanted) {
    auto ev = next(t, clock);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, w.kind);
    EXPECT_EQ(ev->keyCode, w.key);
    if (w.kind != InputEvent::Kind::Key) {
      EXPECT_EQ(ev->x, w.x);
      EXPECT_EQ(ev->y, w.y);
    }
  }

  // Later changes land in the centred area too.
  s.at(0, 0).ch = 'Q';
  t.show(s);
  EXPECT_TRUE(shows(pty, s, 10, 2));
}

TEST_F(PosixTerminalOnPty, SmallTerminalShowsANoticeUntilLargeEnough) {
  Screen s = sample();
  t.show(s);
  resizeTo(pty, t, clock, 60, 20);
  EXPECT_FALSE(t.screenFits());
  EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string&) {
    return e.contains("Lumvera needs a terminal of at least 80x25 (now 60x20).");
  }));
  s.at(5, 5).ch = 'N';
  t.show(s);  // kept for later, not drawn over the notice
  // Neither clicks on the notice nor keys reach the hidden screen's views, nor do they
  // count as a key waiting (which would stop an exchange with the device unseen).
  pty.type("\x1b[<0;1;1M\rk");
  InputEvent ev;
  EXPECT_FALSE(t.waitEvent(ev, clock.monotonicUs() + 100'000));
  EXPECT_FALSE(t.keyWaiting());

  resizeTo(pty, t, clock, 80, 25);
  EXPECT_TRUE(t.screenFits());
  EXPECT_TRUE(shows(pty, s));
  pty.type("k");
  auto key = next(t, clock);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->keyCode, 'k');

  // A very narrow terminal gets the notice wrapped.
  resizeTo(pty, t, clock, 20, 10);
  EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string&) {
    return e.contains("Lumvera needs a") && e.contains("(now 20x10).");
  }));
}

TEST_F(PosixTerminalOnPty, ContinuedAfterAStopRedrawsEverything) {
  Screen s = sample();
  t.show(s);
  ASSERT_TRUE(shows(pty, s));
  pty.feedEmulator("\x1b[0m\x1b[2J");  // someone else used the terminal meanwhile
  raise(SIGCONT);
  InputEvent ev;
  EXPECT_FALSE(t.waitEvent(ev, clock.monotonicUs() + 20'000));
  EXPECT_TRUE(shows(pty, s));
}

// What the program does on a stop: the signal comes, the wait throws, the terminal is
// torn down, the signal ends the process.
[[noreturn]] void endOnStop(PosixTerminal*& t, const std::function<void()>& send) {
  send();
  SystemClock clock;
  try {
    InputEvent ev;
    t->waitEvent(ev, clock.monotonicUs() + 10'000'000);
  } catch (const StopRequested& stop) {
    delete t;
    endBySignal(stop.signal);
  }
  _exit(97);  // the wait did not end on the stop
}

// Every way out of a program leaves the terminal as it was: run in a child process.
TEST(PosixTerminal, RestoredOnEveryWayOut) {
  struct Case {
    const char* name;
    int signal;  // 0: no signal
    std::function<void(PosixTerminal*&)> end;
  };
  const Case cases[] = {
      {"destructor", 0,
       [](PosixTerminal*& t) {
         delete t;
         _exit(0);
       }},
      {"exit()", 0, [](PosixTerminal*&) { std::exit(0); }},
      // Stop signals are read by the program, which tears down and ends by the signal.
      {"SIGTERM", SIGTERM, [](PosixTerminal*& t) { endOnStop(t, [] { raise(SIGTERM); }); }},
      {"SIGHUP", SIGHUP, [](PosixTerminal*& t) { endOnStop(t, [] { raise(SIGHUP); }); }},
      {"SIGINT", SIGINT, [](PosixTerminal*& t) { endOnStop(t, [] { kill(getpid(), SIGINT); }); }},
      {"SIGQUIT", SIGQUIT, [](PosixTerminal*&) { raise(SIGQUIT); }},
      {"SIGABRT", SIGABRT, [](PosixTerminal*&) { std::abort(); }},
      {"SIGSEGV", SIGSEGV, [](PosixTerminal*&) { raise(SIGSEGV); }},
      {"SIGFPE", SIGFPE, [](PosixTerminal*&) { raise(SIGFPE); }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Pty pty(false, true);  // a terminal that speaks the progressive keyboard protocol
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    // A log whose closing line only a crash's end can write.
    const int log = open((dir / c.name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    ASSERT_TRUE(platform::term_restore::setLastWords(log, "# closed COM2: "));
    ASSERT_TRUE(platform::term_restore::setLastWords(-1, ""));  // not in the parent
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::term_restore::setLastWords(log, "# closed COM2: ");
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 2);  // a sanitizer's crash report is expected here
      Signals signals(Signals::HangUp::Stops);
      SystemClock clock;
      auto* t = new PosixTerminal(clock, on(pty));
      t->watchStop(signals);
      InputEvent ev;
      for (int i = 0; i < 100 && !t->keysDisambiguated(); ++i) t->waitEvent(ev, clock.monotonicUs() + 100'000);
      if (!t->keysDisambiguated()) _exit(98);
      t->show(sample());
      c.end(t);
      _exit(99);  // the signal did not end the program
    }
    // The terminal answers the child's keyboard query while the output is read.
    EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string&) {
      return e.keyboardPushes(true) == 1;
    })) << c.name;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.signal) {
      // Sanitizers catch crash signals themselves and exit instead.
      bool crash = c.signal == SIGSEGV || c.signal == SIGFPE;
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal) ||
                  (crash && WIFEXITED(status) && WEXITSTATUS(status) != 99))
          << c.name << " status " << status;
      const bool stop = c.signal == SIGTERM || c.signal == SIGHUP || c.signal == SIGINT;
      const std::string lastLine = dir.read(c.name);
      if (stop)
        EXPECT_EQ(lastLine, "") << c.name << ": the program's own way out writes its own";
      else
        EXPECT_TRUE(lastLine == "# closed COM2: " + std::string(c.name) + "\n" || (crash && lastLine.empty()))
            << c.name << ": " << lastLine;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
      EXPECT_EQ(dir.read(c.name), "") << c.name;  // the program's own way out writes its own
    }
    close(log);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(sameModes(before, after)) << c.name;
    EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string& out) {
      return out.find("\x1b[?1049l") != std::string::npos && !e.altScreen() && e.cursorVisible() && e.autowrap() &&
             !e.mouseButtons();
    })) << c.name;
    // The keyboard mode was popped from the alternate screen's stack before leaving it.
    const std::string out = pty.output();
    size_t pop = out.rfind("\x1b[<u"), leaveAlternate = out.rfind("\x1b[?1049l");
    EXPECT_TRUE(pop != std::string::npos && pop < leaveAlternate) << c.name;
    EXPECT_TRUE(pty.waitFor([](const testterm::Emulator& e, const std::string&) {
      return e.keyboardPushes(true) == 0 && e.keyboardPushes(false) == 0;
    })) << c.name;
  }
}

// The terminal goes away while SIGHUP is ignored (nohup, a parent that ignores it):
// the end of its input ends the program as the hang-up signal would, so it does not
// live on invisible, holding its serial port.
TEST(PosixTerminal, EndOfInputEndsTheProgramAsAHangUpDoes) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &ws);
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    signal(SIGHUP, SIG_IGN);
    Signals signals(Signals::HangUp::Stops);
    SystemClock clock;
    PosixTerminalOptions o;
    o.inFd = slave;
    o.outFd = slave;
    int stop = 0;
    try {
      PosixTerminal t(clock, o);
      t.watchStop(signals);
      InputEvent ev;
      for (int i = 0; i < 600; ++i) t.waitEvent(ev, clock.monotonicUs() + 100'000);  // about a minute
    } catch (const StopRequested& s) {
      stop = s.signal;
    }
    if (stop != 0) endBySignal(stop);
    _exit(99);  // still running with the terminal gone
  }
  close(slave);
  // Once the program has set the terminal up, the terminal goes away.
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20'000), 1);
  char buf[256];
  EXPECT_GT(read(master, buf, sizeof buf), 0);
  close(master);
  int status = 0;
  for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10'000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program lived on for 20 s without its terminal";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
}

TEST(PosixTerminal, CodeSetFromTheLocale) {
  struct Name {
    const char* name;
    bool utf8;
  };
  const Name names[] = {{"UTF-8", true},           {"utf8", true},  {"en_US.UTF-8", true},
                        {"hu_HU.utf8", true},      {"C", false},    {"hu_HU.ISO-8859-2", false},
                        {"ANSI_X3.4-1968", false}, {"POSIX", false}};
  for (const Name& n : names) EXPECT_EQ(nameSaysUtf8(n.name), n.utf8) << n.name;

  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = getenv(vars[i])) saved[i] = v;
  unsetenv("LC_CTYPE");
  unsetenv("LANG");
  struct Env {
    const char* var;
    const char* value;
    const char* codeSet;
  };
  const Env envs[] = {
      {"LC_ALL", "C", "ANSI_X3.4-1968"},
      {"LC_ALL", "C.UTF-8", "UTF-8"},
      // Not installed: the code set in the name decides.
      {"LC_ALL", "xx_YY.UTF-8", "UTF-8"},
      {"LANG", "xx_YY.ISO-8859-2", "ISO-8859-2"},
      {"LANG", "xx_YY.ISO-8859-15@euro", "ISO-8859-15"},
      {"LANG", "xx_YY", ""},
  };
  for (const Env& e : envs) {
    unsetenv("LC_ALL");
    unsetenv("LANG");
    setenv(e.var, e.value, 1);
    EXPECT_EQ(localeCodeSet(), e.codeSet) << e.var << "=" << e.value;
  }
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");  // the program's locale is untouched
  // nor is its data left mapped for the rest of the run
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) EXPECT_EQ(line.find("/LC_CTYPE"), std::string::npos) << line;
  for (int i = 0; i < 3; ++i)
    if (saved[i])
      setenv(vars[i], saved[i]->c_str(), 1);
    else
      unsetenv(vars[i]);
}

}  // namespace

// In an 8-bit locale the terminal's typed letters are its own bytes, and they arrive as
// the program's letters.
TEST(PosixTerminal, TypedLettersOfAnEightBitTerminal) {
  Pty pty;
  SystemClock clock;
  PosixTerminalOptions o = on(pty);
  o.codeSet = "ISO-8859-2";
  PosixTerminal t(clock, o);
  pty.type("\xe1\xf5\xfb");
  std::vector<uint16_t> keys;
  for (int i = 0; i < 3; ++i)
    if (auto key = next(t, clock)) keys.push_back(key->keyCode);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0xA0, 0x93, 0x96}));  // á ő ű
}

// NO_COLOR set: the terminal says it has no colours and draws in reverse video.
TEST(PosixTerminal, NoColorMakesABlackAndWhiteTerminal) {
  const char* saved = getenv("NO_COLOR");
  std::string savedValue = saved ? saved : "";
  setenv("NO_COLOR", "1", 1);
  {
    Pty pty;
    SystemClock clock;
    PosixTerminalOptions o = on(pty);
    o.colors = 0;  // as the environment says
    PosixTerminal t(clock, o);
    EXPECT_EQ(t.colors(), 2);
    Screen s;
    s.at(0, 0) = {'R', 0x70};
    t.show(s);
    EXPECT_TRUE(pty.waitFor(
        [](const testterm::Emulator&, const std::string& out) { return out.find("\x1b[0;7mR") != std::string::npos; }));
  }
  saved ? setenv("NO_COLOR", savedValue.c_str(), 1) : unsetenv("NO_COLOR");
}
