// Where the running program lives, for the files it installs beside itself.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

// The directory of the running executable (from /proc/self/exe, links resolved), without
// a final slash; "" when the system does not say.
std::string executableDirectory();

// True when a directory entry of this name exists, whatever it is (a dangling link too).
bool entryExists(const std::string& path);

// Runs the program at path in place of this one (POSIX): the same process, its id,
// descriptors and environment, with args as its arguments from argv[0] on. Returns
// only when that failed, with the reason.
Error replaceProcess(const std::string& path, const std::vector<std::string>& args);

}  // namespace platform
