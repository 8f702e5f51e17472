// Paths between the program's spelling ('/' between names, a drive as the first name:
// "/C:/Users/x") and the one a Windows user reads and types ("C:\Users\x"). Pure text,
// built on every system so that it is tested everywhere; the Windows side of the
// platform answers shownPath() and typedPath() with it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "/C:/Users/x/" as "C:\Users\x\", a share "/\\server\share/x" as "\\server\share\x",
// a relative "adat/" as "adat\", the top where the drives are ("/") as "\".
std::string drivePathShown(std::string_view programPath);

// What a Windows user types, in the program's spelling: "C:\x\y.dat" and "C:/x/y.dat"
// as "/C:/x/y.dat" (the drive letter in capitals), "C:" as "/C:/", a share
// "\\server\share\x" as "/\\server\share/x" (the share one name), a relative
// "adat\x.dat" as "adat/x.dat". A path from the root of no drive ("\adat\x.dat") is on
// the drive or share of `within` (a program path) when it has one: "/D:/adat/x.dat".
std::string drivePathTyped(std::string_view typed, std::string_view within = {});

}  // namespace platform
