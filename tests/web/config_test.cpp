// The [http] table: each key read, relative files placed, every fault named by line.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "web/config.h"

namespace {

// The text needs an [http] table, since as_table() gives null without one. The path is never
// opened here: it only provides the directory for relative file names and the start of each error
// message.
web::HttpConfigResult parse(const std::string& text) {
  toml::table root = toml::parse(text);
  return web::parseHttpConfig(*root["http"].as_table(), "/etc/lumvera/lumvera.toml");
}

TEST(HttpConfig, ReadsTheTable) {
  auto r = parse(
      "[http]\nlisten = \"[2001:db8::1]:8443\"\nusers_file = \"users\"\ntls_certificate = \"/etc/ssl/c.pem\"\n"
      "tls_key = \"k.pem\"\n");
  ASSERT_TRUE(r.config) << r.error;
  // The brackets only keep the address's colons apart from the port's, so they are not part of the
  // host.
  EXPECT_EQ(r.config->host, "2001:db8::1");
  EXPECT_EQ(r.config->port, 8443);
  EXPECT_EQ(r.config->usersFile, "/etc/lumvera/users");
  EXPECT_EQ(r.config->tlsCertificate, "/etc/ssl/c.pem");
  EXPECT_EQ(r.config->tlsKey, "/etc/lumvera/k.pem");
  // The address is not a local one, but with a certificate and key there is nothing to warn about.
  EXPECT_TRUE(r.warnings.empty());

  r = parse("[http]\nlisten = \"localhost:8080\"\nusers_file = \"u\"\n");
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_TRUE(r.config->loopback());
  // A loopback address may go without TLS and without allow_plain_http; the next one needs the
  // latter.
  EXPECT_FALSE(r.config->tls());

  r = parse("[http]\nlisten = \"192.168.1.5:80\"\nusers_file = \"u\"\nallow_plain_http = true\n");
  ASSERT_TRUE(r.config) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u) << "plain HTTP on the network is said at every start";
}

TEST(HttpConfig, RefusesFaultsNamingLineAndKey) {
  const std::string u = "users_file = \"u\"\n";
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"listen = \"192.0.2.1:8080\"\n" + u, ":2: http.listen: nem a gépen belüli"},
      {"listen = \"10.0.0.1:8080\"\n" + u + "allow_plain_http = false\n", ":2: http.listen: nem a gépen belüli"},
      {u, ":1: http.listen: hiányzik"},
      {"listen = \"127.0.0.1\"\n" + u, ":2: http.listen: CÍM:PORT"},
      {"listen = \"127.0.0.1:99999\"\n" + u, ":2: http.listen: a port"},
      {"listen = \"kazan.local:80\"\n" + u, ":2: http.listen: IPv4-cím"},
      {"listen = \"[::1:80\"\n" + u, ":2: http.listen: [IPv6-cím]"},
      {"listen = 8080\n" + u, ":2: http.listen: szöveg kell"},
      {"listen = \"127.0.0.1:80\"\n", ":1: http.users_file: hiányzik"},
      {"listen = \"127.0.0.1:80\"\n" + u + "tls_key = \"k\"\n", ":1: http.tls_certificate: "},
      {"listen = \"127.0.0.1:80\"\n" + u + "allow_plain_http = \"yes\"\n", ":4: http.allow_plain_http: "},
      {"listen = \"127.0.0.1:80\"\n" + u + "port = 80\n", ":4: http.port: ismeretlen kulcs"},
  };
  for (const Case& c : cases) {
    auto r = parse("[http]\n" + c.body);
    EXPECT_FALSE(r.config) << c.body;
    // Looks for the beginning of the message only, so the words after it can change freely.
    EXPECT_NE(r.error.find("/etc/lumvera/lumvera.toml" + c.error), std::string::npos) << c.body << "\n" << r.error;
  }
}

}  // namespace
