// Ports on 127.0.0.1 for the real servers that tests and benchmarks start (ser2net,
// mosquitto): a free one to give them, and whether one is listening yet.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "local-servers/child_process.h"

namespace loopback {

// A port nobody uses now, from the system's ephemeral range.
inline int unusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The inode of the socket in state LISTEN (0A) on 127.0.0.1:port in /proc/net/tcp, or 0;
// no connection needed to find out.
inline unsigned long listenerInode(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local == wanted && state == "0A") return inode;
  }
  return 0;
}

inline bool listening(int port) { return listenerInode(port) != 0; }

// Whether process `pid` has `target` open: a path, or "socket:[INODE]".
inline bool holdsOpen(pid_t pid, const std::string& target) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool holds = false;
  while (dirent* e = readdir(d)) {
    char link[PATH_MAX];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link);
    if (n > 0 && std::string(link, static_cast<size_t>(n)) == target) holds = true;
  }
  closedir(d);
  return holds;
}

// Starts the server `args` (the first its path) with its output appended to `logPath`,
// and waits up to five seconds for it to listen on `port`. `pid` is -1 when it did not
// start or ended meanwhile (another server took the port first, for one). True once it
// listens: itself, not another test's server that happens to have that port.
inline bool startServer(const std::vector<std::string>& args, const std::string& logPath, int port, pid_t& pid) {
  local::Spawn how;
  how.out = how.err = logPath;
  how.append = true;
  pid = local::spawn(args, how);
  if (pid <= 0) return false;
  for (int i = 0; i < 500; ++i) {
    const unsigned long inode = listenerInode(port);
    if (inode != 0 && holdsOpen(pid, "socket:[" + std::to_string(inode) + "]")) return true;
    local::waitExit(pid, std::chrono::milliseconds(0));
    if (pid <= 0) return false;  // it ended
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

// SIGTERM to a server started above, and its end awaited.
inline void stopServer(pid_t& pid) { local::stop(pid); }

}  // namespace loopback
