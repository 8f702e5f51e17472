#include "sim_state.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

uint8_t toBcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

int fromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return -1;
  return (b >> 4) * 10 + (b & 0x0F);
}

int SimState::minuteOfDay(int64_t nowEpoch) const {
  int64_t passed = frozen || nowEpoch < clockSetAt ? 0 : (nowEpoch - clockSetAt) / 60;
  return static_cast<int>((clockMinutes + passed) % (24 * 60));
}

void SimState::setClock(int minute, int64_t nowEpoch) {
  clockMinutes = minute;
  clockSetAt = nowEpoch;
}

// Format, one item a line ('#' starts a comment):
//   settings 06 30 22 00 52 56 4A 4E
//   clock 12:30 at 1726740000
bool loadState(const std::string& path, SimState& state, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  SimState s = state;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    bool ok = false;
    if (key == "settings") {
      ok = true;
      for (uint8_t& b : s.settings) {
        unsigned v = 0;
        ok = ok && (words >> std::hex >> v) && v <= 0xFF;
        b = static_cast<uint8_t>(v);
      }
    } else if (key == "clock") {
      int h = -1, m = -1;
      char colon = 0;
      std::string at;
      long long setAt = 0;
      ok = (words >> std::dec >> h >> colon >> m >> at >> setAt) && colon == ':' && at == "at" &&
           h >= 0 && h < 24 && m >= 0 && m < 60;
      if (ok) s.setClock(h * 60 + m, setAt);
    }
    if (!ok) {
      error = path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  state = s;
  return true;
}

bool saveState(const std::string& path, const SimState& state, std::string& error) {
  char text[160];
  const auto& v = state.settings;
  int n = snprintf(text, sizeof text,
                   "# mikrogep-sim state\n"
                   "settings %02X %02X %02X %02X %02X %02X %02X %02X\n"
                   "clock %02d:%02d at %lld\n",
                   v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], state.clockMinutes / 60,
                   state.clockMinutes % 60, static_cast<long long>(state.clockSetAt));
  // Replaced by rename, so a reader never sees half a file; no fsync: the
  // acknowledgement waits for this save, and a device answers within its
  // character times, not within a disk flush on a busy machine.
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, text, static_cast<size_t>(n)) == n;
  int err = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    error = path + ": " + std::strerror(err);
  }
  return ok;
}

}  // namespace sim
