/*
 * Turns the parsed [mqtt] table into a Config, or into one error naming the file, line and key. A
 * first pass checks each key by itself and resolves file names against the configuration's folder.
 * Rules that join two keys, and reading the password and CA files, come after that pass, since
 * they need the whole table. The first fault ends the work, and a Config is handed out only when
 * everything has passed.
 */
#include "mqtt/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>

#include "files/file_errors.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "service/config_file.h"

namespace mqtt {
namespace {

constexpr std::size_t kMaxPasswordBytes = 4096;

// Holds a reference, so it must not outlive the file name it was made from.
struct Place {
  const std::string& file;
  std::string place(const toml::node& node, std::string_view key) const {
    return file + ":" + std::to_string(node.source().begin.line) + ": mqtt." + std::string(key) + ": ";
  }
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; HOST may be [IPv6].
bool parseUrl(const std::string& url, Config& c, std::string& why) {
  // Writes into c as it goes: after a false return c may be half filled and must be dropped. The
  // scheme sets the default port, which an explicit one replaces at the end.
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    c.tls = false;
    c.port = 1883;
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    c.tls = true;
    c.port = 8883;
    rest = url.substr(8);
  } else {
    why = "mqtt://GÉP[:PORT] vagy mqtts://GÉP[:PORT] kell";
    return false;
  }
  if (rest.find('@') != std::string::npos) {
    why = "a felhasználó a username, a jelszó a password_file kulcsba való, nem a címbe";
    return false;
  }
  // One closing slash is forgiven; with two, the one left counts as a path and is refused.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('/') != std::string::npos) {
    why = "a cím nem tartalmazhat útvonalat";
    return false;
  }
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) {
      why = "hiányzik a ] az IPv6-cím végéről";
      return false;
    }
    // For "[::1]:1884" the bracket closes at 4, giving host "::1" and port text "1884".
    c.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        why = "a ] után csak :PORT állhat";
        return false;
      }
      portText = rest.substr(close + 2);
      // An empty port text means "keep the default", so a bare colon with no digits gets a text
      // that cannot parse and is refused below.
      if (portText.empty()) portText = "x";
    }
  } else {
    // Splits at the first colon, so an IPv6 address without brackets fails: "fe80::1" leaves ":1"
    // as the port.
    const auto colon = rest.find(':');
    c.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
      if (portText.empty()) portText = "x";
    }
  }
  if (c.host.empty()) {
    why = "hiányzik a gép neve";
    return false;
  }
  if (!portText.empty()) {
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The number must use up the whole text: "18x" stops at the x and is refused.
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
      why = "a port 1 és 65535 közötti szám";
      return false;
    }
    c.port = port;
  }
  return true;
}

bool validClientId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (const auto ch = static_cast<unsigned char>(c); ch <= 0x20 || ch >= 0x7F) return false;
  return true;
}

// The password: the file's first line, without its line end.
bool readPassword(const std::string& path, std::string& password, std::string& why, std::string& warning) {
  platform::FileBytes f = platform::readWholeFile(path, kMaxPasswordBytes);
  if (!f) {
    why = platform::shownText(path) + ": " + files::fileErrorReason(f.error, files::SystemWords::Hungarian);
    return false;
  }
  // Without a newline, find() gives npos and the whole file is taken. A CRLF end loses its '\r'
  // too; spaces stay part of the password.
  password = f.bytes.substr(0, f.bytes.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    why = "üres: " + platform::shownText(path);
    return false;
  }
  // Serves the warning alone: if stat() fails, the password already read is still used. Group
  // access is not looked at.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH))
    warning = "a jelszófájlt bárki olvashatja (chmod o-r " + path + ")";
  return true;
}

}  // namespace

bool validTopicPrefix(const std::string& prefix) {
  // A slash at either end, or two together, would make an empty topic level. The limit counts
  // bytes, and bytes from 0x80 up pass, so accented letters are allowed.
  if (prefix.empty() || prefix.size() > 200 || prefix.front() == '/' || prefix.back() == '/') return false;
  if (prefix.find("//") != std::string::npos) return false;
  for (char c : prefix)
    if (const auto ch = static_cast<unsigned char>(c); ch < 0x20 || ch == 0x7F || ch == '+' || ch == '#') return false;
  return true;
}

std::string defaultClientId() {
  char host[256] = {};
  // The last byte stays zero, so the loop below ends even if a long name was cut without a
  // terminator.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string id = "lumvera-";
  // Stops at 64 characters, the most validClientId() takes. A host "pump 1" gives
  // "lumvera-pump_1".
  for (const char* p = host; *p && id.size() < 64; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    id += std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' ? static_cast<char>(ch) : '_';
  }
  // 8 is the length of the prefix alone: there was no host name to add.
  if (id.size() == 8) id += "host";
  return id;
}

ConfigResult parseConfig(const toml::table& table, const std::string& file) {
  ConfigResult r;
  Config c;
  c.clientId = defaultClientId();
  const Place at{file};
  bool haveUrl = false;
  // toml++ walks a table in key order, so ca_file comes before url and password_file before
  // username. The nodes are kept so that later errors can still name their lines.
  const toml::node* passwordNode = nullptr;
  const toml::node* caNode = nullptr;

  for (auto&& entry : table) {
    const toml::node& node = entry.second;
    const std::string_view k = entry.first.str();
    auto fail = [&](const std::string& why) {
      r.error = at.place(node, k) + why;
      return r;
    };
    const auto* text = node.as_string();
    // Tested before the type, so an unknown key is reported as unknown whatever its value.
    if (k != "url" && k != "client_id" && k != "base_topic" && k != "discovery_prefix" && k != "username" &&
        k != "password_file" && k != "ca_file")
      return fail("ismeretlen kulcs");
    if (!text) return fail("szöveget kell megadni (\"...\")");
    const std::string value = text->get();
    if (k == "url") {
      std::string why;
      if (!parseUrl(value, c, why)) return fail(why);
      haveUrl = true;
    } else if (k == "client_id") {
      if (!validClientId(value)) return fail("1..64 látható ASCII-karakter, szóköz nélkül");
      c.clientId = value;
    } else if (k == "base_topic") {
      if (!validTopicPrefix(value)) return fail("nem üres téma, + és # nélkül, perjel nélkül az elején és a végén");
      c.baseTopic = value;
    } else if (k == "discovery_prefix") {
      if (!value.empty() && !validTopicPrefix(value))
        return fail("üres (nincs felderítés), vagy téma + és # nélkül, perjel nélkül az elején és a végén");
      c.discoveryPrefix = value;
    } else if (k == "username") {
      if (value.empty() || value.size() > 256) return fail("1..256 bájt");
      c.username = value;
    } else if (k == "password_file") {
      if (value.empty()) return fail("üres fájlnév");
      c.passwordFile = service::placedIn(value, service::folderOf(file));
      passwordNode = &node;
    } else {
      // Only ca_file can get here, thanks to the key test above; a new key needs its own branch
      // before this one.
      if (value.empty()) return fail("üres fájlnév");
      c.caFile = service::placedIn(value, service::folderOf(file));
      caNode = &node;
    }
  }
  if (!haveUrl) {
    r.error = file + ":" + std::to_string(table.source().begin.line) + ": mqtt.url: hiányzik";
    return r;
  }
  if (caNode && !c.tls) {
    r.error = at.place(*caNode, "ca_file") + "csak mqtts:// címhez tartozhat";
    return r;
  }
  if (passwordNode) {
    if (c.username.empty()) {
      r.error = at.place(*passwordNode, "password_file") + "jelszó csak username mellett van";
      return r;
    }
    std::string why, warning;
    if (!readPassword(c.passwordFile, c.password, why, warning)) {
      r.error = at.place(*passwordNode, "password_file") + why;
      return r;
    }
    if (!warning.empty()) r.warnings.push_back(warning);
  }
  if (caNode) {
    // One byte is enough to show that the file can be read; whether it holds a certificate is not
    // checked here.
    platform::FileBytes f = platform::readFileStart(c.caFile, 1);
    if (!f) {
      r.error = at.place(*caNode, "ca_file") + platform::shownText(c.caFile) + ": " +
                files::fileErrorReason(f.error, files::SystemWords::Hungarian);
      return r;
    }
  }
  // The only place that fills r.config, so every earlier return leaves it empty.
  r.config = std::move(c);
  return r;
}

}  // namespace mqtt
