// `lumvera serve` and `lumvera passwd`: the service and its web users, in a build that
// has them.
#pragma once

#include <string>
#include <vector>

// Runs the service with the arguments after "serve"; its exit code.
int runServe(const std::vector<std::string>& args);
// Keeps the users of the service's web part with the arguments after "passwd".
int runPasswd(const std::vector<std::string>& args);
