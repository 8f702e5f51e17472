// `lumvera serve`: the service in the foreground until SIGTERM or SIGINT, SIGHUP
// reading the configuration again. Optional parts (service/part.h) run beside it.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace service {

class Part;

// The options after "serve"; returns the exit code (0 after a stop signal, 2 for a
// usage or configuration error, 4 when the trace file cannot be written). `parts` are
// the caller's and outlive the call. Under a service manager (NOTIFY_SOCKET) it tells
// it: ready once every worker runs, a watchdog ping only while every worker is alive,
// the device summary and the parts' words as the status line.
int serveMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::span<Part* const> parts = {});

}  // namespace service
