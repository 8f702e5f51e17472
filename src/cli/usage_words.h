// How the program words the usage errors its command-line parser finds, for every
// command line of lumvera (the commands' and the service's).
#pragma once

#include "platform/command_line.h"

namespace cli {

platform::UsageWords usageWords();

}  // namespace cli
