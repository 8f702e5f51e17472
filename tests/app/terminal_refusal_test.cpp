// The real program on a terminal that cannot show it: one line on stderr, exit status 1,
// and the terminal exactly as it was (no byte written to it, its modes unchanged).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string stderrText;
  std::string terminalBytes;
  bool modesKept = false;
};

// Runs the program with TERM set to `term` (nullptr: unset) on a fresh pty.
Outcome runWithTerm(const char* term) {
  Outcome r;
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal; close-on-exec keeps the
  // original descriptors out of the program, while the copies dup2 makes for 0, 1 and 2 stay open.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios before{};
  EXPECT_EQ(tcgetattr(slave, &before), 0);
  int err[2];
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  const std::string program = std::string(LUMVERA_BINARY_DIR) + "/src/app/lumvera";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(err[1], 2);
    if (term)
      setenv("TERM", term, 1);
    else
      unsetenv("TERM");
    execl(program.c_str(), "lumvera", static_cast<char*>(nullptr));
    // Reached only when execl fails; 127 then fails the check for status 1, and _exit skips the
    // exit handlers inherited from the test process.
    _exit(127);
  }
  // As long as the parent held a write end, the read loop below would never see end of file.
  close(err[1]);
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.stderrText.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(waitpid(pid, &r.status, 0), pid);
  pollfd p{master, POLLIN, 0};
  // The slave is still open here, so a read with nothing waiting would block; the zero timeout
  // ends the loop instead.
  while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    r.terminalBytes.append(buf, static_cast<size_t>(n));
  }
  termios after{};
  EXPECT_EQ(tcgetattr(slave, &after), 0);
  r.modesKept = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag && before.c_lflag == after.c_lflag &&
                before.c_cflag == after.c_cflag;
  close(err[0]);
  close(slave);
  close(master);
  return r;
}

TEST(TerminalRefusal, DumbOrUnnamedTerminalGetsOneLineAndExitOne) {
  struct Case {
    const char* term;
    const char* says;
  };
  const Case cases[] = {
      {"dumb", "\"dumb\" (TERM) cannot place the cursor"},
      {"", "TERM is not set"},
      {nullptr, "TERM is not set"},
  };
  for (const Case& c : cases) {
    const char* name = c.term ? c.term : "(unset)";
    Outcome r = runWithTerm(c.term);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << name << " status " << r.status;
    EXPECT_NE(r.stderrText.find(c.says), std::string::npos) << name << ": " << r.stderrText;
    // The first newline must be the last character: at index 39 in a text of 40. Empty text would
    // pass too, as npos equals 0 - 1 in size_t, but the check before this one fails then.
    EXPECT_EQ(r.stderrText.find('\n'), r.stderrText.size() - 1) << name << ": one line, " << r.stderrText;
    EXPECT_EQ(r.terminalBytes, "") << name;
    EXPECT_TRUE(r.modesKept) << name;
  }
}

}  // namespace
