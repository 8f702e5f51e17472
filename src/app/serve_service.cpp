// `lumvera serve` in a build with the service: the service program takes over this
// process (the same process id, so a service manager keeps watching it). It alone
// loads the libraries of the service's parts (MQTT, TLS) and of the service manager.
#include <cstdio>

#include "app/serve_command.h"
#include "platform/error.h"
#include "platform/program_location.h"

int runServe(const std::vector<std::string>& args) {
  // Beside this program in the build tree; where LUMVERA_SERVE_FROM_BIN leads from it
  // once installed.
  const std::string dir = platform::executableDirectory();
  std::string path = dir + "/lumvera-serve";
  if (!platform::entryExists(path)) path = dir + "/" + LUMVERA_SERVE_FROM_BIN;
  std::vector<std::string> argv = {"lumvera", "serve"};
  argv.insert(argv.end(), args.begin(), args.end());
  const platform::Error e = platform::replaceProcess(path, argv);
  std::fprintf(stderr, "lumvera: a szolgáltatás programja nem indítható: %s: %s\n", platform::shownText(path).c_str(),
               platform::systemReason(e.sysErrno).c_str());
  return 1;
}
