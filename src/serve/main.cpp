// lumvera-serve: the service. `lumvera serve` hands over to it in the same process, so
// that only the service loads the service manager's library. Its parts live in modules
// beside it, each loaded with its libraries (MQTT, HTTP, TLS) only when the configuration has
// its table. Its first argument names what it runs: `serve` (with the service's options)
// or `passwd` (the web part's users, in the web module).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/daemon/module.h"
#include "platform/daemon/thread_limits.h"
#include "platform/program_location.h"
#include "platform/standard_descriptors.h"
#include "serve/loaded_part.h"
#include "service/part.h"
#include "service/serve.h"

namespace {

// A worker's thread needs a few tens of kB; the default 8 MB each would make the
// virtual size grow by 8 MB a device.
constexpr size_t kThreadStackBytes = 256 * 1024;
// The threads share two arenas: a poll allocates little, and an arena a thread would
// keep memory each of them touched once.
constexpr int kMallocArenas = 2;

int runService(const std::vector<std::string>& args) {
  const std::string dir = platform::executableDirectory();
  serve::LoadedPart mqtt("mqtt", dir + "/lumvera-mqtt.so", "lumvera_make_part");
  serve::LoadedPart web("http", dir + "/lumvera-web.so", "lumvera_make_part");
  service::Part* parts[] = {&mqtt, &web};
  return service::serveMain(args, stdout, stderr, parts);
}

// `lumvera passwd`: the users file of the web part, in the web module.
int runPasswd(int argc, char** argv) {
  std::string why;
  std::unique_ptr<platform::Module> module =
      platform::Module::open(platform::executableDirectory() + "/lumvera-web.so", why);
  auto* passwd = module ? reinterpret_cast<int (*)(int, char**)>(module->symbol("lumvera_passwd_main", why)) : nullptr;
  if (!passwd) {
    std::fprintf(stderr, "lumvera passwd: a webes rész nem tölthető be: %s\n", why.c_str());
    return 1;
  }
  return passwd(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  platform::openMissingStandardDescriptors();
  platform::limitThreadMemory(kThreadStackBytes, kMallocArenas);
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "serve") return runService(std::vector<std::string>(argv + 2, argv + argc));
    if (command == "passwd") return runPasswd(argc - 2, argv + 2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumvera: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "lumvera-serve: a szolgáltatás programja; így indítsa: lumvera serve\n");
  return 2;
}
