// `lumvera serve` in a build with the service: the service program takes over this
// process (the same process id, so a service manager keeps watching it). It alone
// loads the libraries of the service's parts (MQTT, TLS, HTTP, password hashing) and of
// the service manager; `lumvera passwd` is handed over the same way.
#include <cstdio>

#include "app/serve_command.h"
#include "platform/error.h"
#include "platform/program_location.h"

namespace {

// Hands this process over to the service program, which runs `command` with `args`.
int handOver(const char* command, const std::vector<std::string>& args) {
  // Beside this program in the build tree; where LUMVERA_SERVE_FROM_BIN leads from it
  // once installed.
  const std::string dir = platform::executableDirectory();
  std::string path = dir + "/lumvera-serve";
  if (!platform::entryExists(path)) path = dir + "/" + LUMVERA_SERVE_FROM_BIN;
  std::vector<std::string> argv = {"lumvera", command};
  argv.insert(argv.end(), args.begin(), args.end());
  const platform::Error e = platform::replaceProcess(path, argv);
  std::fprintf(stderr, "lumvera: a szolgáltatás programja nem indítható: %s: %s\n", platform::shownText(path).c_str(),
               platform::systemReason(e.sysErrno).c_str());
  return 1;
}

}  // namespace

int runServe(const std::vector<std::string>& args) { return handOver("serve", args); }

// The web part's users file is the service's: its hashing library is loaded there too.
int runPasswd(const std::vector<std::string>& args) { return handOver("passwd", args); }
