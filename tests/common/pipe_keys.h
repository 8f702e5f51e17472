// Keys through a pipe for the tests: a written byte is a waiting key; its read end is
// what the driver polls beside the serial line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal.h"

class PipeKeys final : public platform::KeyProbe {
 public:
  PipeKeys() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeKeys() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void press() { [[maybe_unused]] ssize_t n = write(fds_[1], "k", 1); }
  bool keyWaiting() override {
    pollfd p{fds_[0], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  bool discardKey() override {
    char c;
    return read(fds_[0], &c, 1) == 1;
  }
  int pollFd() const override { return fds_[0]; }

 private:
  int fds_[2];
};
