// Where the running program lives, for the files it installs beside itself.
#pragma once

#include <string>

namespace platform {

// The directory of the running executable (from /proc/self/exe, links resolved), without
// a final slash; "" when the system does not say.
std::string executableDirectory();

// True when a directory entry of this name exists, whatever it is (a dangling link too).
bool entryExists(const std::string& path);

}  // namespace platform
