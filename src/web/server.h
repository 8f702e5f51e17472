// The HTTP server of the web part over libmicrohttpd: it bounds connections, their
// memory and idle time itself, and runs on a small pool of polling threads (epoll), so
// that slow or idle peers never hold a thread. Answers that wait for a device suspend
// their connection until the device's worker answers; event streams sleep the same way.
#pragma once

#include <memory>
#include <string>

#include "web/api.h"
#include "web/config.h"
#include "web/tls_files.h"

namespace web {

class Server {
 public:
  static constexpr std::size_t kMaxBody = 64 * 1024;
  static constexpr unsigned kMaxConnections = 512, kMaxPerAddress = 256;
  static constexpr unsigned kIdleSeconds = 15;
  static constexpr std::size_t kMaxStreams = 64;

  // Listens as the configuration says, with `tls` when it names TLS files; throws
  // std::runtime_error with the reason (UTF-8) when it cannot (the address in use).
  Server(const HttpConfig& config, const TlsFiles& tls, Site site);
  ~Server();  // stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port it listens on (the configured one, or the one the system chose for 0).
  int port() const;
  // Answers what waits with 503, ends the event streams and closes every connection.
  void stop();

  class State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace web
