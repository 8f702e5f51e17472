// What may become the trace file: never something that blocks the start, the terminal
// or the port the trace is about.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/commands.h"
#include "cli_fixture.h"
#include "common/non_regular_files.h"
#include "common/temp_dir.h"
#include "platform/clock.h"
#include "report/trace_file.h"

namespace {

TEST(TraceFile, WhatCannotOrMustNotBeATraceIsRefusedAtOnce) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string pty = ptsname(master);
  dir.write("com2", "socket://127.0.0.1:9\n");
  dir.write("remote", "rfc2217://127.0.0.1:9\n");
  std::filesystem::create_symlink("com2", "link");
  struct Case {
    std::string trace, port, message;  // message "": opened
  } cases[] = {
      {"fifo", "", "a nyomkövetési fájl nem írható: fifo: a FIFO-t senki sem olvassa"},
      {pty, "", "a nyomkövetési fájl nem írható: " + pty + ": terminál, nem fájl"},
      {"com2", "", "a nyomkövetési fájl nem írható: com2: ez maga a soros port"},
      {"link", "", "a nyomkövetési fájl nem írható: link: ez maga a soros port"},
      {"remote", "remote", "a nyomkövetési fájl nem írható: remote: ez maga a soros port"},
      {"remote", "", ""},
      {"no\x1b[2J\ndir/trace", "",
       std::string("a nyomkövetési fájl nem írható: no\\e[2J\\ndir/trace: ") + std::strerror(ENOENT)},
      {"trace\x1b[1m", "", ""},
  };
  platform::SystemClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const std::string before = dir.read("com2");
    EXPECT_TRUE(finishesWith([&] {
      std::string error;
      auto trace = report::openTrace(c.trace, clock, "lumvera test", error, c.port);
      return (trace != nullptr) == c.message.empty() && error == c.message;
    }));
    EXPECT_EQ(dir.read("com2"), before);
  }
  close(master);
  std::filesystem::current_path(previous);
}

}  // namespace

namespace {

class TraceWriteTest : public clitest::CliTest {};

// A trace that cannot be written (a full disk) leaves the job's result as it is and
// says so once, not once for every line it lost.
TEST_F(TraceWriteTest, AFailingTraceIsOneWarning) {
  startSimulator();
  dir_.write("hom.cfg", std::string("\x01\x01\x03", 3));  // COM2, 1200 baud, 8E2
  clitest::Result r = run({"read", "--trace", "/dev/full"});
  EXPECT_EQ(r.code, cli::kDone) << r.err;
  EXPECT_EQ(r.err, std::string("lumvera: figyelem: a nyomkövetési fájl nem írható: /dev/full: ") +
                       std::strerror(ENOSPC) + "\n");
  EXPECT_NE(r.out, "");
}

}  // namespace
