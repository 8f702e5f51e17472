/*
 * Takes the web server through configuration changes in two steps. check reads and validates
 * everything into pending_ without touching the running server; apply then makes it live, and
 * replaces the server if the settings or the TLS contents differ. server_, running_ and
 * runningTls_ change together, so a running server has its configuration beside it.
 */
#include "web/web_part.h"

#include <stdexcept>

#include "service/log.h"
#include "service/service.h"
#include "web/server.h"

namespace web {

WebPart::WebPart() = default;

WebPart::~WebPart() { stop(); }

std::string WebPart::check(const service::PartTable& table) {
  // Filled apart and moved into pending_ at the end, so a refused file leaves the earlier pending_
  // as it was.
  Checked next;
  if (table.table()) {
    HttpConfigResult r = parseHttpConfig(*table.table(), table.file());
    if (!r.config) return r.error;
    UsersResult users = loadUsers(r.config->usersFile);
    if (!users.users) return table.fault(*table.table()->get("users_file"), "users_file", users.error);
    if (std::string why = readTlsFiles(*r.config, table, next.tls); !why.empty()) return why;
    next.config = std::move(r.config);
    next.users = std::move(*users.users);
    next.warnings = std::move(r.warnings);
  }
  pending_ = std::move(next);
  return {};
}

void WebPart::apply(service::Service& service) {
  service::Logger& log = service.logger();
  // Comes before the early return below, so a change of users alone takes effect without a
  // restart.
  accounts_.setUsers(pending_.users);
  records_.touch();
  for (const std::string& w : pending_.warnings) log.log(service::LogLevel::Warning, "", "http: " + w);
  // The TLS contents are compared, not just the paths, so a certificate renewed in place restarts
  // the server. A configured server that failed to start is tried again.
  if (pending_.config == running_ && pending_.tls == runningTls_ && (server_ || !pending_.config)) return;
  // To another port the new server starts before the old one stops: when it cannot
  // listen there (the port taken), the old one serves on. On the same port the old one
  // must go first, as it holds the port.
  const bool moving =
      server_ && pending_.config && (pending_.config->port != running_->port || pending_.config->port == 0);
  // Port 0 counts as moving, since the system picks a free port.
  if (!moving) {
    server_.reset();
    running_.reset();
    runningTls_ = {};
  }
  if (!pending_.config) return;
  const HttpConfig& next = *pending_.config;
  if (pending_.users.empty())
    log.log(service::LogLevel::Warning, "", "http: nincs felhasználó (" + next.usersFile + "): lumvera passwd");
  try {
    // If the constructor throws, the assignment does not happen and the old server runs on. If it
    // succeeds, the assignment destroys the old one, which stops it.
    server_ = std::make_unique<Server>(next, pending_.tls, Site{service, records_, accounts_, throttle_, log});
    running_ = next;
    runningTls_ = pending_.tls;
    log.log(service::LogLevel::Info, "",
            std::string("http: figyel: ") + (next.tls() ? "https://" : "http://") +
                (next.host.find(':') != std::string::npos ? "[" + next.host + "]" : next.host) + ":" +
                std::to_string(server_->port()));
  } catch (const std::exception& e) {
    // Reached with a server when moving failed. running_ still holds the old settings, so the next
    // apply tries the new port again.
    if (server_) {
      log.log(service::LogLevel::Error, "",
              std::string("http: ") + e.what() + "; a régi porton figyel tovább: " + std::to_string(server_->port()));
      return;
    }
    log.log(service::LogLevel::Error, "", std::string("http: ") + e.what());
  }
}

std::string WebPart::status() const { return server_ ? "web on port " + std::to_string(server_->port()) : ""; }

void WebPart::stop() {
  if (server_) server_->stop();
  server_.reset();
  running_.reset();
  runningTls_ = {};
}

int WebPart::port() const { return server_ ? server_->port() : 0; }

}  // namespace web
