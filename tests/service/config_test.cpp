// The configuration file: every key read, defaults filled in, places resolved, and
// every fault refused with file, line and key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "service/config.h"
#include "service/config_file.h"

namespace {

using service::ClockMode;
using service::ConfigResult;
using service::parseConfig;

// Four leading bytes, then the eight bytes of settings. Temperatures are 40 plus twice the
// degrees, so 0x52 is 21.0 for day on and 0x56 is 23.0 for day off; the bad file below swaps the
// two. There is no terminating NUL, so users must pass sizeof.
const char kGoodSettings[] = {'G', 'Q', 'T', 'W', 0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};
// Day switch-off below switch-on: the zone editor refuses it.
const char kBadSettings[] = {'G', 'Q', 'T', 'W', 0x06, 0x30, 0x22, 0x00, 0x56, 0x52, 0x4A, 0x4E};

// Gives each test a fresh folder holding one settings file the editor accepts and one it refuses.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("good.dat", std::string(kGoodSettings, sizeof kGoodSettings));
    dir_.write("bad.dat", std::string(kBadSettings, sizeof kBadSettings));
  }
  // The text is parsed from memory and lumvera.toml is never written. Its path still matters: it
  // opens the error messages and its folder is where relative names are looked up.
  ConfigResult parse(const std::string& text) { return parseConfig(text, dir_ / "lumvera.toml"); }
  TempDir dir_;
};

// The first device sets its keys to values other than the defaults, so a key that was ignored
// would show up. The second gives only id and port, which exposes the defaults.
TEST_F(ConfigTest, ReadsEveryKeyAndFillsDefaults) {
  ConfigResult r = parse(R"([service]
timezone = "Europe/Budapest"
[[device]]
id = "kazan"
name = "Kazánház"
port = "COM2"
speed = 2400
format = "8n1"
poll_seconds = 30
clock = "off"
clock_tolerance_seconds = 5
settings = "good.dat"
[[device]]
id = "iroda-2"
port = "rfc2217://127.0.0.1:7000"
[[device]]
id = "pince_1"
port = "ports/com1"
)");
  ASSERT_TRUE(r.config) << r.error;
  const service::ServiceConfig& c = *r.config;
  EXPECT_EQ(c.timezone, "Europe/Budapest");
  ASSERT_EQ(c.devices.size(), 3u);
  const service::DeviceConfig& k = c.devices[0];
  EXPECT_EQ(k.id, "kazan");
  EXPECT_EQ(k.name, "Kazánház");
  // Ports, speeds and formats are kept as zero-based indexes: COM2 is 1, and 2400 is 2 because 600
  // and 1200 come before it.
  EXPECT_EQ(k.port.portIndex, 1);
  EXPECT_EQ(k.comDirectory, dir_.path);
  EXPECT_EQ(k.speedIndex, 2);
  // The file says 8n1 in lower case, so this also shows that the case of the letter does not
  // matter.
  EXPECT_EQ(k.formatIndex, 0);
  EXPECT_EQ(k.pollSeconds, 30);
  EXPECT_EQ(k.clock, ClockMode::Off);
  EXPECT_EQ(k.toleranceSeconds, 5);
  EXPECT_EQ(k.settingsPath, dir_ / "good.dat");
  ASSERT_TRUE(k.settings);
  // Skips the four leading bytes of the file; only the eight settings bytes are kept in the
  // configuration.
  EXPECT_EQ(std::memcmp(&*k.settings, kGoodSettings + 4, 8), 0);

  const service::DeviceConfig& n = c.devices[1];
  EXPECT_EQ(n.port.path, "rfc2217://127.0.0.1:7000");
  EXPECT_EQ(n.speedIndex, 1);   // 1200
  EXPECT_EQ(n.formatIndex, 3);  // 8E2
  EXPECT_EQ(n.pollSeconds, 60);
  EXPECT_EQ(n.clock, ClockMode::Keep);
  EXPECT_EQ(n.toleranceSeconds, 10);
  EXPECT_FALSE(n.settings);
  // A relative path is taken from the file's folder, not the working directory.
  EXPECT_EQ(c.devices[2].port.path, dir_ / "ports/com1");
}

TEST_F(ConfigTest, RefusesEveryFaultNamingLineAndKey) {
  const std::string ok = "[[device]]\nid = \"a\"\nport = \"COM1\"\n";
  // Range rows sit just outside the limits, such as 4 and 3601 for 5 to 3600. A missing key is
  // reported on the line of its table header, having no line of its own. The \x19 literal is split
  // in two because the e after it would be read as another hex digit.
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // after "FILE:"
  } cases[] = {
      {"unknown key", ok + "colour = \"red\"\n", "4: device[0].colour: ismeretlen kulcs"},
      {"unknown table", "[mqqt]\nurl = \"x\"\n" + ok, "1: mqqt: ismeretlen kulcs"},
      {"unknown service key", "[service]\nzone = \"UTC\"\n" + ok, "2: service.zone: ismeretlen kulcs"},
      {"wrong type", ok + "poll_seconds = \"60\"\n", "4: device[0].poll_seconds: egész szám kell"},
      {"wrong type of text", ok + "name = 5\n", "4: device[0].name: szöveg kell"},
      {"duplicate id", ok + ok, "5: device[1].id: \"a\" már szerepel a(z) 2. sorban"},
      {"bad id", "[[device]]\nid = \"Kazan\"\nport = \"COM1\"\n", "2: device[0].id: csak a-z"},
      {"long id", "[[device]]\nid = \"" + std::string(33, 'a') + "\"\nport = \"COM1\"\n", "2: device[0].id:"},
      {"missing id", "[[device]]\nport = \"COM1\"\n", "1: device[0].id: hiányzik"},
      {"missing port", "[[device]]\nid = \"a\"\n", "1: device[0].port: hiányzik"},
      {"bad port", "[[device]]\nid = \"a\"\nport = \"COM7\"\n", "3: device[0].port: csak COM1..COM4"},
      {"empty port", "[[device]]\nid = \"a\"\nport = \"\"\n", "3: device[0].port: üres"},
      {"bad url", "[[device]]\nid = \"a\"\nport = \"rfc2217://nohost\"\n", "3: device[0].port: hibás hálózati port"},
      {"speed", ok + "speed = 19200\n", "4: device[0].speed: csak 600, 1200"},
      {"format", ok + "format = \"7E1\"\n", "4: device[0].format: csak 8N1"},
      {"poll too often", ok + "poll_seconds = 4\n", "4: device[0].poll_seconds: 5 és 3600 között"},
      {"poll too rare", ok + "poll_seconds = 3601\n", "4: device[0].poll_seconds: 5 és 3600 között"},
      {"clock", ok + "clock = \"auto\"\n", "4: device[0].clock: \"keep\" vagy \"off\""},
      {"tolerance", ok + "clock_tolerance_seconds = 2\n", "4: device[0].clock_tolerance_seconds: 3 és 300"},
      {"settings refused by the editor", ok + "settings = \"bad.dat\"\n",
       "4: device[0].settings: " + dir_ / "bad.dat" +
           ": a nappali kikapcsolási hőmérséklet 21.0 C° (a bekapcsolási 23.0 C°): Az alsó határ feljebb van"},
      {"settings file missing", ok + "settings = \"none.dat\"\n", "4: device[0].settings:"},
      {"time zone", "[service]\ntimezone = \"Europe/Atlantis\"\n" + ok, "2: service.timezone: ismeretlen időzóna"},
      {"zone table", "[service]\ntimezone = \"zone.tab\"\n" + ok, "2: service.timezone: ismeretlen időzóna"},
      {"no devices", "[service]\n", "1: device: egy [[device]] sincs"},
      {"device not a table array", "device = 3\n", "1: device: táblák tömbje kell"},
      {"syntax", ok + "poll_seconds = = 3\n", "4: "},
      {"header key starting with a control character",
       "[[\x19"
       "evice]]\nid = \"a\"\n",
       "1: "},
      {"table key starting with a control character", ok + "[\x01x]\n", "4: "},
      // Beyond ASCII only in one-line strings and comments (the parser cannot be given
      // such characters where white space may stand).
      {"letter outside a string", ok + "poll_seconds = 30 \xC8\xBE\n", "4: nem ASCII karakter"},
      {"letter in a key", ok + "n\xC3\xA9v = \"x\"\n", "4: nem ASCII karakter"},
      {"letter in a multi-line string", ok + "name = \"\"\"K\xC3\xA1z\xC3\xA1n\"\"\"\n", "4: nem ASCII karakter"},
  };
  for (const Case& c : cases) {
    ConfigResult r = parse(c.text);
    EXPECT_FALSE(r.config) << c.what;
    // The slash binds tighter than the plus, so the path is joined first and the expected text
    // appended to it. Matching at position 0 lets a row give only the start of a message, or just
    // the line for syntax errors.
    EXPECT_EQ(r.error.rfind(dir_ / "lumvera.toml:" + c.expected, 0), 0u) << c.what << ": " << r.error;
  }
}

// As a Windows editor saves it: a byte order mark first and CR LF line ends.
TEST_F(ConfigTest, AFileWithAByteOrderMarkAndCrLfIsRead) {
  const std::string head =
      "\xEF\xBB\xBF[[device]]\r\nid = \"kazan\"\r\nport = \"COM2\"\r\nname = \"Kaz\xC3\xA1nh\xC3\xA1z\"\r\n";
  ConfigResult r = parse(head);
  ASSERT_TRUE(r.config) << r.error;
  // Also shows that no carriage return is left at the end of a value.
  EXPECT_EQ(r.config->devices[0].name, "Kaz\xC3\xA1nh\xC3\xA1z");
  r = parse(head + "poll_seconds = 1\r\n");
  EXPECT_EQ(r.error, dir_ / "lumvera.toml:5: device[0].poll_seconds: 5 és 3600 között kell lennie");
}

// Ports that exist but can never be serial lines, one port under two names, and the
// service's own names; a port that is not there yet is fine.
TEST_F(ConfigTest, RefusesPortsThatCanNeverWorkAndOnePortTwice) {
  namespace fs = std::filesystem;
  // A pseudo-terminal stands in for a serial port, since it is a real terminal device. O_NOCTTY
  // keeps it from becoming the test's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied at once into a string, because ptsname returns a buffer that later calls may overwrite.
  const std::string pty = ptsname(master);
  fs::create_directory(dir_ / "adir");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  dir_.write("notes.txt", "not a port\n");
  // A regular file that holds a network address counts as a port, unlike notes.txt. It must also
  // be recognised as the same port as the address written out directly.
  dir_.write("server.port", "rfc2217://127.0.0.1:7000\n");
  // COM names are looked up as links in the configuration's folder, so COM2 leads to the
  // pseudo-terminal.
  fs::create_symlink(pty, dir_ / "com2");
  fs::create_symlink("later/ttyUSB0", dir_ / "com3");  // dangling: the adapter is not in yet
  // Two links away from the device, so finding the duplicate takes following the whole chain.
  fs::create_symlink(dir_ / "com2", dir_ / "link");

  auto dev = [](const std::string& id, const std::string& port) {
    return "[[device]]\nid = \"" + id + "\"\nport = \"" + port + "\"\n";
  };
  const std::string a = dev("a", "COM2");  // lines 1-3
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // after "FILE:"; empty: accepted
  } cases[] = {
      {"directory", dev("a", "adir"), "3: device[0].port: könyvtár, nem soros port: " + dir_ / "adir"},
      {"fifo", dev("a", "fifo"), "3: device[0].port: nevesített cső (FIFO)"},
      {"regular file", dev("a", "notes.txt"), "3: device[0].port: közönséges fájl, de nem hálózati port"},
      {"not a terminal", dev("a", "/dev/null"), "3: device[0].port: nem terminál jellegű eszköz: /dev/null"},
      {"the terminal", dev("a", "/dev/tty"), "3: device[0].port: a terminál vagy a konzol"},
      {"COM entry and its device", a + dev("b", pty),
       "6: device[1].port: ugyanaz a port, mint a(z) \"a\" eszközé (3. sor)"},
      {"through a link", a + dev("b", "link"), "6: device[1].port: ugyanaz a port"},
      {"not plugged in, twice", dev("a", "COM3") + dev("b", "later/ttyUSB0"), "6: device[1].port: ugyanaz a port"},
      {"one network port", dev("a", "server.port") + dev("b", "rfc2217://127.0.0.1:7000"),
       "6: device[1].port: ugyanaz a port"},
      {"reserved id", dev("bridge", "COM2"), "2: device[0].id: \"bridge\" foglalt név"},
      {"a pty, a missing port and a network port", a + dev("b", "later/ttyUSB1") + dev("c", "server.port"), ""},
  };
  for (const Case& c : cases) {
    ConfigResult r = parse(c.text);
    // The accepted row has no message to compare, and its config must be present, so it leaves the
    // loop before the checks for refusal.
    if (c.expected.empty()) {
      EXPECT_TRUE(r.config) << c.what << ": " << r.error;
      continue;
    }
    EXPECT_FALSE(r.config) << c.what;
    EXPECT_EQ(r.error.rfind(dir_ / "lumvera.toml:" + c.expected, 0), 0u) << c.what << ": " << r.error;
  }
  // Kept open until the table is done, because the terminal's device name goes away with its
  // master side.
  close(master);

  // The file in the working directory (its default place): a missing port named as
  // written and behind "./" is still one port.
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process, so it is put back right after the parse
  // and before the check, whatever the outcome.
  fs::current_path(dir_.path);
  // Nothing exists under later/, so there is no device to compare; the two spellings must be
  // reduced to one path by name alone.
  ConfigResult r = parseConfig(dev("a", "later/ttyUSB0") + dev("b", "./later/ttyUSB0"), "lumvera.toml");
  fs::current_path(before);
  EXPECT_EQ(r.error.rfind("lumvera.toml:6: device[1].port: ugyanaz a port", 0), 0u) << r.error;
}

// The service's and its parts' relative names, placed from the file's folder alike.
TEST(ConfigPlaces, RelativeNamesAreTakenFromTheFilesFolder) {
  struct Case {
    std::string file, name, placed;
  } cases[] = {
      {"lumvera.toml", "kazan.dat", "kazan.dat"},
      {"/lumvera.toml", "kazan.dat", "/kazan.dat"},
      {"/etc/lumvera/lumvera.toml", "kazan.dat", "/etc/lumvera/kazan.dat"},
      {"conf/lumvera.toml", "ports/com1", "conf/ports/com1"},
      {"/etc/lumvera/lumvera.toml", "/var/lib/x.dat", "/var/lib/x.dat"},
      {"/etc/lumvera/lumvera.toml", "", ""},
  };
  // Covers a bare file name, which adds no "./" in front, and the root folder, which must not give
  // a double slash. Absolute names stay as they are, and an empty name stays empty instead of
  // turning into the folder.
  for (const Case& c : cases)
    EXPECT_EQ(service::placedIn(c.name, service::folderOf(c.file)), c.placed) << c.file << " " << c.name;
  // A file name without a slash gives a dot, not an empty string, so the result can be used as a
  // directory.
  EXPECT_EQ(service::folderOf("lumvera.toml"), ".");
  EXPECT_EQ(service::folderOf("/lumvera.toml"), "/");
}

// Unlike the other tests this goes through loadConfig and the disk. These errors concern the file
// as a whole, so they carry its path but no line or key.
TEST_F(ConfigTest, FileThatCannotBeReadIsAnError) {
  ConfigResult r = service::loadConfig(dir_ / "missing.toml");
  EXPECT_FALSE(r.config);
  EXPECT_EQ(r.error, dir_ / "missing.toml: nincs ilyen fájl vagy könyvtár");
  // A folder exists, yet it must be refused for its type with a clear reason, not read as an empty
  // configuration.
  r = service::loadConfig(dir_.path);
  EXPECT_EQ(r.error, dir_.path + ": nem közönséges fájl");
}

}  // namespace
