// Reading and replacing the program's small files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The first `maxBytes` bytes of a file (fewer when it is shorter), or nothing when it
// cannot be opened.
std::optional<std::string> readFileStart(const std::string& path, std::size_t maxBytes);

// Replaces a file as a whole: the new contents go to a temporary file beside the old
// one, which is flushed to disk and then renamed over it, so a failure at any step
// leaves the earlier file as it was (and removes the temporary file).
// Writes `bytes` as the whole new contents of `path`; true only when every step
// succeeded. A symbolic link is followed (its target is replaced); an existing target
// that is not a regular file (a directory, a device) is refused. An existing file keeps
// its permission bits; a new one gets 0666 less the umask.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace platform
