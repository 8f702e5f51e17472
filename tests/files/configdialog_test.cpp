/*
 * Checks that starting the program reads hom.cfg from the working directory and puts it into force
 * in two places, the ConfigData record and the driver's own variables. Each case prepares the
 * file, restarts the application and compares both with the expected indexes.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app_fixture.h"
#include "device/driver.h"
#include "files/config.h"

using platform::HeadlessTerminal;

namespace {

struct Indexes {
  int speed, port, format;
  bool operator==(const Indexes&) const = default;
  friend void PrintTo(const Indexes& i, std::ostream* os) {
    *os << "{" << i.speed << ", " << i.port << ", " << i.format << "}";
  }
};

Indexes configNow() { return {ConfigData->SpeedData, ConfigData->ComData, ConfigData->Format}; }

// What the driver has been told: the speed and format indexes and the selected port.
Indexes driverNow() {
  // The driver keeps a port base, not an index, so the index is found by searching ports; -1
  // matches no expected value.
  int portIndex = -1;
  for (int i = 0; i < 4; ++i)
    if (ports[i] == RS_base) portIndex = i;
  return {RS_sebes, portIndex, RS_format};
}

}  // namespace

class ConfigTest : public AppTest {
 protected:
  // ConfigData and the driver's state are global and would carry over into the next test.
  void TearDown() override {
    AppTest::TearDown();
    driverDetach();
    *ConfigData = files::defaultConfig;
  }
  static void writeCfg(const std::string& bytes) { std::ofstream("hom.cfg", std::ios::binary) << bytes; }
  static std::string readCfg() {
    std::ifstream in("hom.cfg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Starts the program afresh (the start-up reads hom.cfg) and leaves it at once.
  void restart() {
    // The old application has to be gone before the next one starts.
    app_.reset();
    passStartup();
    runApp();
  }
};

TEST_F(ConfigTest, StartUpPutsTheConfigurationFileIntoForce) {
  struct Case {
    const char* what;
    const char* file;  // null: no hom.cfg
    std::string bytes;
    Indexes expected;
  };
  const Case cases[] = {
      {"no file: 1200 baud, COM 2, 8E2", nullptr, "", {1, 1, 3}},
      {"2400 baud, COM 3, 8O1", "hom.cfg", std::string("\x02\x02\x04", 3), {2, 2, 4}},
      {"bytes after the third are ignored", "hom.cfg", std::string("\x04\x00\x00\x07", 4), {4, 0, 0}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("hom.cfg");
    if (c.file) writeCfg(c.bytes);
    // 9 is no valid index, so a start-up that leaves the driver untouched cannot pass by chance.
    RS_sebes = RS_format = 9;
    restart();
    EXPECT_EQ(configNow(), c.expected) << c.what;
    EXPECT_EQ(driverNow(), c.expected) << c.what;
    EXPECT_EQ(std::filesystem::exists("hom.cfg"), c.file != nullptr) << c.what;
  }
}
