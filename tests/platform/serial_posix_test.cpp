// Opening local ports: what is refused before it is touched, and what a port is left
// with after use.
#include "platform/serial_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/temp_dir.h"

namespace {

using platform::ErrorCode;

// A pseudo terminal whose master stays open while it lives.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  std::string slave;
};

ErrorCode openError(const std::string& path) {
  platform::SerialFault fault;
  auto line = platform::PosixSerialLine::openPath(path, "COM2", path, fault);
  return line ? ErrorCode::None : fault.error;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The controlling terminal is refused as the port by its own name, as /dev/tty and
// through a link, even when no standard descriptor is a terminal (a job under cron or
// `timeout` with its output redirected); nothing on it changes.
TEST(LocalPort, TheControllingTerminalIsRefusedUnderAnyName) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own with a fresh pty as its controlling terminal.
    if (setsid() < 0) _exit(90);
    Pty pty;
    const int slave = open(pty.slave.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(91);
    termios before{};
    tcgetattr(slave, &before);
    close(slave);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    symlink(pty.slave.c_str(), (dir / "com2").c_str());
    int wrong = 0;
    const std::string names[] = {pty.slave, "/dev/tty", dir / "com2"};
    for (size_t i = 0; i < std::size(names); ++i)
      if (openError(names[i]) != ErrorCode::OwnTerminal) wrong |= 1 << i;
    termios after{};
    tcgetattr(pty.master, &after);
    if (!sameSettings(before, after)) wrong |= 8;
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int wrong = WEXITSTATUS(status);
  ASSERT_LT(wrong, 90) << "no session with a terminal of its own";
  EXPECT_EQ(wrong & 1, 0) << "opened by its own name";
  EXPECT_EQ(wrong & 2, 0) << "opened as /dev/tty";
  EXPECT_EQ(wrong & 4, 0) << "opened through a link";
  EXPECT_EQ(wrong & 8, 0) << "its settings changed";
}

TEST(LocalPort, ThePortGetsItsSettingsBackAtClose) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  cfsetispeed(&before, B4800);
  cfsetospeed(&before, B4800);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  {
    platform::SerialFault fault;
    auto line = platform::PosixSerialLine::openPath(pty.slave, "COM2", pty.slave, fault);
    ASSERT_NE(line, nullptr) << static_cast<int>(fault.error);
    ASSERT_TRUE(line->configure({1200, 2, platform::Parity::None}));
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(sameSettings(before, during));
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(sameSettings(before, after));
  close(slave);
}

// What is there but is no serial device is told as such, unopened.
TEST(LocalPort, WhatIsNoSerialDeviceSaysSo) {
  TempDir dir;
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "socket";
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "directory");
  for (const std::string name : {"socket", "fifo", "directory"})
    EXPECT_EQ(openError(dir / name), ErrorCode::NotTerminal) << name;
  EXPECT_EQ(openError("/dev/null"), ErrorCode::NotTerminal);
  close(sock);
}

}  // namespace
