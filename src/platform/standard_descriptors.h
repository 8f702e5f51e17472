// The descriptors 0, 1 and 2 as the program expects them.
#pragma once

namespace platform {

// Opens /dev/null onto each of the descriptors 0, 1 and 2 that is closed, so that a
// program started with them closed (by a careless parent) never gets a port, a file or
// a trace as its standard input, output or error. Call first thing in main.
void openMissingStandardDescriptors();

}  // namespace platform
