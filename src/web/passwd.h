// `lumvera passwd --file FILE USER [--role admin|viewer] [--delete]`: adds, changes or
// removes a user of the web page and the API.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace web {

// The arguments after "passwd"; the password comes from `in` (asked twice when `in` is a
// terminal, one line from a pipe). Returns the exit code: 0 done, 1 the passwords
// differ or are empty, 2 a usage error, 4 the file cannot be read or written.
int passwdMain(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace web
