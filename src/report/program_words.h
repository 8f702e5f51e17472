// How every command line of lumvera (the commands' and the service's) words its
// version and the usage errors its parser finds.
#pragma once

#include <string>

#include "platform/command_line.h"

namespace report {

platform::UsageWords usageWords();
// "lumvera 1.1.0".
std::string versionText();

}  // namespace report
