// Code loaded at run time: a part of the service whose libraries (MQTT, TLS, a web
// server) are loaded only when the configuration asks for the part.
#pragma once

#include <memory>
#include <string>

namespace platform {

class Module {
 public:
  // Loads the shared object at path (its libraries with it); null, with why, when it
  // cannot be loaded. It stays loaded for the rest of the run.
  static std::unique_ptr<Module> open(const std::string& path, std::string& why);
  // The address of an exported symbol; null, with why, when there is none.
  void* symbol(const char* name, std::string& why) const;

 private:
  explicit Module(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace platform
