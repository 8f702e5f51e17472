#include <cstdio>

#include "app/serve_command.h"
#include "cli/commands.h"
#include "platform/system.h"

// A build without the service (the Windows one): the word is known, the job is not here.
int runServe(const std::vector<std::string>&) {
  platform::writeText(stderr,
                      "lumvera: a szolgáltatás (serve) ebben a változatban nem érhető el\nSúgó: lumvera --help\n");
  return cli::kUsage;
}

int runPasswd(const std::vector<std::string>&) {
  platform::writeText(
      stderr, "lumvera: a webes felhasználók (passwd) ebben a változatban nem érhetők el\nSúgó: lumvera --help\n");
  return cli::kUsage;
}
