// `lumvera serve`: the service, in a build that has it.
#pragma once

#include <string>
#include <vector>

// Runs the service with the arguments after "serve"; its exit code.
int runServe(const std::vector<std::string>& args);
