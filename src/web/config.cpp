/*
 * Turns the [http] table into an HttpConfig or into one error text that names its place.
 * parseHttpConfig fills a local config in steps: it refuses unknown keys, reads the texts, has
 * parseListen split the address, checks the keys against each other and at last resolves the file
 * paths. The first problem ends the work. The result's config is set only at the very end, so a
 * caller who finds one there knows that each check passed.
 */
#include "web/config.h"

#include <arpa/inet.h>

#include <charconv>

#include "service/config_file.h"

namespace web {
namespace {

struct Fault {
  std::string text;
};

// "HOST:PORT" with HOST an IPv4 address, [IPv6] or localhost.
std::string parseListen(const std::string& text, HttpConfig& c) {
  std::string host, portText;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    // The bound is tested before text[close + 1] is read, so "[::1]" without a port ends here. For
    // "[::]:8443" close is 3: the host is "::" and the port text starts at index 5.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return "[IPv6-cím]:PORT alakú kell";
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return "érvénytelen IPv6-cím: " + host;
  } else {
    // The last colon splits, so an IPv6 address without brackets, such as "::1:80", leaves the
    // host "::1", which the IPv4 check below refuses.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return "CÍM:PORT alakú kell, pl. \"127.0.0.1:8080\"";
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (host == "localhost") host = "127.0.0.1";
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) != 1)
      return "IPv4-cím, [IPv6-cím] vagy localhost kell, nem \"" + host + "\"";
  }
  int port = -1;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first character that is no digit, so "80a" is caught by `end`. An
  // empty port is caught by `ec`, and "-1" and "70000" by the range.
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535)
    return "a port 0 és 65535 közötti szám";
  c.host = host;
  c.port = port;
  return {};
}

}  // namespace

bool HttpConfig::loopback() const {
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return host == "::1";
}

HttpConfigResult parseHttpConfig(const toml::table& table, const std::string& file) {
  HttpConfigResult r;
  HttpConfig c;
  auto place = [&](const toml::node& n, std::string_view key) {
    return file + ":" + std::to_string(n.source().begin.line) + ": http." + std::string(key) + ": ";
  };
  // A missing key succeeds and leaves `into` as it was, while an empty text is an error. This lets
  // the checks further down read an empty field as "not given".
  auto text = [&](std::string_view key, std::string& into) {
    const toml::node* n = table.get(key);
    if (!n) return true;
    if (!n->is_string()) {
      r.error = place(*n, key) + "szöveg kell";
      return false;
    }
    into = n->as_string()->get();
    if (into.empty()) {
      r.error = place(*n, key) + "nem lehet üres";
      return false;
    }
    return true;
  };
  for (const auto& [key, node] : table) {
    const std::string_view k = key.str();
    if (k != "listen" && k != "users_file" && k != "tls_certificate" && k != "tls_key" && k != "allow_plain_http") {
      r.error = place(node, k) + "ismeretlen kulcs";
      return r;
    }
  }
  const std::string head = file + ":" + std::to_string(table.source().begin.line) + ": http";
  if (!text("listen", c.listen) || !text("users_file", c.usersFile) || !text("tls_certificate", c.tlsCertificate) ||
      !text("tls_key", c.tlsKey))
    return r;
  if (c.listen.empty()) {
    r.error = head + ".listen: hiányzik (pl. listen = \"127.0.0.1:8080\")";
    return r;
  }
  if (std::string why = parseListen(c.listen, c); !why.empty()) {
    r.error = place(*table.get("listen"), "listen") + why;
    return r;
  }
  if (c.usersFile.empty()) {
    r.error = head + ".users_file: hiányzik (a felhasználókat a lumvera passwd írja bele)";
    return r;
  }
  // True when just one of the two is given; the message then points at the one that is missing.
  if (c.tlsCertificate.empty() != c.tlsKey.empty()) {
    r.error = head + (c.tlsKey.empty() ? ".tls_key" : ".tls_certificate") +
              ": a tls_certificate és a tls_key csak együtt adható meg";
    return r;
  }
  if (const toml::node* n = table.get("allow_plain_http")) {
    if (!n->is_boolean()) {
      r.error = place(*n, "allow_plain_http") + "true vagy false kell";
      return r;
    }
    c.allowPlainHttp = n->as_boolean()->get();
  }
  // Needs the steps above: loopback() reads the host that parseListen set, and tls() looks at the
  // certificate alone, which is enough once the pair is known to be complete.
  if (!c.tls() && !c.loopback()) {
    if (!c.allowPlainHttp) {
      r.error = place(*table.get("listen"), "listen") +
                "nem a gépen belüli címen csak TLS-sel (tls_certificate, tls_key) figyelhet, vagy "
                "allow_plain_http = true mellett";
      return r;
    }
    r.warnings.push_back(
        "titkosítás nélküli HTTP a hálózaton (" + c.listen +
        "): a jelszavak és a munkamenetek lehallgathatók; adjon meg tls_certificate és tls_key kulcsot");
  }
  const std::string folder = service::folderOf(file);
  c.usersFile = service::placedIn(c.usersFile, folder);
  c.tlsCertificate = service::placedIn(c.tlsCertificate, folder);
  c.tlsKey = service::placedIn(c.tlsKey, folder);
  r.config = std::move(c);
  return r;
}

}  // namespace web
