#include "platform/daemon/module.h"

#include <dlfcn.h>

namespace platform {

namespace {

std::string lastError() {
  const char* e = dlerror();
  return e ? e : "ismeretlen hiba";
}

}  // namespace

std::unique_ptr<Module> Module::open(const std::string& path, std::string& why) {
  // Its own symbols stay its own: the program's copies of the same code are not used.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    why = lastError();
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(handle));
}

void* Module::symbol(const char* name, std::string& why) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) why = lastError();
  return address;
}

}  // namespace platform
