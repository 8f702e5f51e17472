// What a process of many long-lived threads sets for itself before it starts them, so
// that its virtual size and its memory follow what the threads use.
#pragma once

#include <cstddef>

namespace platform {

// Threads started from now on (the program's own and those of its libraries) get stacks
// of stackBytes instead of the stack limit's 8 MB, and malloc keeps at most `arenas`
// arenas instead of up to eight a core. False when the system refused either; under a
// sanitizer, whose stacks grow, the stack size is left as it is.
bool limitThreadMemory(size_t stackBytes, int arenas);

}  // namespace platform
