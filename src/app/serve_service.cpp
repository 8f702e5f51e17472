#include <cstdio>
#include <exception>

#include "app/serve_command.h"
#include "mqtt/bridge_part.h"
#include "service/serve.h"

int runServe(const std::vector<std::string>& args) {
  try {
    mqtt::BridgePart bridge;
    service::Part* parts[] = {&bridge};
    return service::serveMain(args, stdout, stderr, parts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumvera: %s\n", e.what());
    return 1;
  }
}
