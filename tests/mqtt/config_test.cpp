/*
 * Puts small TOML texts through mqtt::parseConfig and checks the values, defaults, warnings and
 * error texts that come back. Every text is first written to a real file by parse(), because
 * errors must quote the file and line, and relative file names are resolved beside that file. A
 * result without a config carries its reason in error, while warnings come along with a usable
 * config.
 */
#include "mqtt/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/temp_dir.h"

namespace {

// The text must be valid TOML with an [mqtt] table: as_table() gives null for anything else, and
// the result is dereferenced unchecked.
mqtt::ConfigResult parse(const TempDir& dir, const std::string& text) {
  dir.write("lumvera.toml", text);
  toml::table doc = toml::parse_file(dir / "lumvera.toml");
  return mqtt::parseConfig(*doc["mqtt"].as_table(), dir / "lumvera.toml");
}

TEST(MqttConfig, ReadsEveryKeyAndResolvesFilesBesideTheConfiguration) {
  TempDir dir;
  dir.write("pw", "s3cret\n");
  // The mode is set outright because a new file's mode depends on the umask. With 0600 the
  // warnings stay empty, as the last check expects.
  chmod((dir / "pw").c_str(), 0600);
  dir.write("ca.pem", "x");
  auto r = parse(dir,
                 "[mqtt]\nurl = \"mqtts://broker.local:8884\"\nclient_id = \"lumvera-kazanhaz\"\n"
                 "base_topic = \"site/a\"\ndiscovery_prefix = \"\"\nusername = \"lumvera\"\n"
                 "password_file = \"pw\"\nca_file = \"ca.pem\"\n");
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_TRUE(r.config->tls);
  EXPECT_EQ(r.config->host, "broker.local");
  EXPECT_EQ(r.config->port, 8884);
  EXPECT_EQ(r.config->clientId, "lumvera-kazanhaz");
  EXPECT_EQ(r.config->baseTopic, "site/a");
  // An empty prefix is kept as given and not replaced by the default "homeassistant". An empty
  // base_topic, by contrast, is an error.
  EXPECT_EQ(r.config->discoveryPrefix, "");
  // The file ends in a newline, which must not become part of the password.
  EXPECT_EQ(r.config->password, "s3cret");
  EXPECT_EQ(r.config->passwordFile, dir / "pw");
  EXPECT_EQ(r.config->caFile, dir / "ca.pem");
  EXPECT_TRUE(r.warnings.empty());
}

TEST(MqttConfig, DefaultsForWhatIsNotGiven) {
  TempDir dir;
  auto r = parse(dir, "[mqtt]\nurl = \"mqtt://127.0.0.1\"\n");
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_FALSE(r.config->tls);
  EXPECT_EQ(r.config->port, 1883);
  EXPECT_EQ(r.config->clientId, mqtt::defaultClientId());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.config->clientId.rfind("lumvera-", 0), 0u);
  EXPECT_EQ(r.config->baseTopic, "lumvera");
  EXPECT_EQ(r.config->discoveryPrefix, "homeassistant");
  // Without a port in the URL the scheme decides: 1883 for mqtt, 8883 for mqtts. The colons inside
  // the bracketed IPv6 address must not be taken for a port.
  EXPECT_EQ(parse(dir, "[mqtt]\nurl = \"mqtts://[::1]\"\n").config->port, 8883);
}

TEST(MqttConfig, WorldReadablePasswordFileWarns) {
  TempDir dir;
  dir.write("pw", "s3cret");
  chmod((dir / "pw").c_str(), 0644);
  auto r = parse(dir, "[mqtt]\nurl = \"mqtt://h\"\nusername = \"u\"\npassword_file = \"pw\"\n");
  ASSERT_TRUE(r.config) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("bárki olvashatja"), std::string::npos);
  // The warning may name the file but must not quote the password.
  EXPECT_EQ(r.warnings[0].find("s3cret"), std::string::npos);
}

TEST(MqttConfig, ErrorsNameFileLineAndKey) {
  struct Case {
    const char* body;         // after "[mqtt]\n"
    const char* where;        // ":LINE: mqtt.KEY:"
    // The empty default is found in every string, so rows without a reason are judged by where
    // alone.
    const char* reason = "";  // further on in the line
  };
  const Case cases[] = {
      {"url = \"mqtt://h\"\nport = 1883\n", ":3: mqtt.port: ismeretlen kulcs"},
      {"url = 1883\n", ":2: mqtt.url: szöveget"},
      {"url = \"tcp://h:1883\"\n", ":2: mqtt.url:"},
      {"url = \"mqtt://h:0\"\n", ":2: mqtt.url: a port"},
      {"url = \"mqtt://h:99999\"\n", ":2: mqtt.url: a port"},
      {"url = \"mqtt://u:pw@h\"\n", ":2: mqtt.url: a felhasználó"},
      {"url = \"mqtt://h/x\"\n", ":2: mqtt.url:"},
      {"url = \"mqtt://:1883\"\n", ":2: mqtt.url: hiányzik a gép"},
      {"client_id = \"x\"\n", ":1: mqtt.url: hiányzik"},
      {"url = \"mqtt://h\"\nclient_id = \"a b\"\n", ":3: mqtt.client_id:"},
      {"url = \"mqtt://h\"\nbase_topic = \"a/+/b\"\n", ":3: mqtt.base_topic:"},
      {"url = \"mqtt://h\"\nbase_topic = \"/a\"\n", ":3: mqtt.base_topic:"},
      {"url = \"mqtt://h\"\nbase_topic = \"\"\n", ":3: mqtt.base_topic:"},
      {"url = \"mqtt://h\"\ndiscovery_prefix = \"ha/#\"\n", ":3: mqtt.discovery_prefix:"},
      {"url = \"mqtt://h\"\nusername = true\n", ":3: mqtt.username: szöveget"},
      {"url = \"mqtt://h\"\npassword_file = \"pw\"\n", ":3: mqtt.password_file: jelszó csak username"},
      {"url = \"mqtt://h\"\nusername = \"u\"\npassword_file = \"missing\"\n",
       ":4: mqtt.password_file: ", "missing: nincs ilyen fájl vagy könyvtár"},
      {"url = \"mqtt://h\"\nusername = \"u\"\npassword_file = \"a\\u001b[2Jb\"\n",
       ":4: mqtt.password_file: ", "a\\e[2Jb: nincs ilyen fájl"},
      {"url = \"mqtt://h\"\nusername = \"u\"\npassword_file = \".\"\n", ":4: mqtt.password_file: ", "nem közönséges"},
      {"url = \"mqtt://h\"\nca_file = \"ca.pem\"\n", ":3: mqtt.ca_file: csak mqtts"},
      {"url = \"mqtts://h\"\nca_file = \"missing.pem\"\n", ":3: mqtt.ca_file:", "missing.pem: nincs ilyen fájl"},
      {"url = \"mqtts://h\"\nca_file = \".\"\n", ":3: mqtt.ca_file:", "nem közönséges"},
  };
  for (const Case& c : cases) {
    // A fresh directory per row keeps the named files absent.
    TempDir dir;
    auto r = parse(dir, std::string("[mqtt]\n") + c.body);
    EXPECT_FALSE(r.config) << c.body;
    EXPECT_EQ(r.error.rfind(dir / "lumvera.toml" + c.where, 0), 0u) << c.body << " gave: " << r.error;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.body << " gave: " << r.error;
  }
}

}  // namespace
