/*
 * Checks the loading and saving of the three-byte configuration file: one index byte each for
 * speed, port and format, in that order. Loading has no error result; whatever cannot be used
 * gives the complete default record 1, 1, 3. Saving does report its error, and a failed save
 * leaves what was there before. Each test works in its own temporary directory, whose listing also
 * shows any stray file.
 */
#include "files/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/non_regular_files.h"
#include "common/temp_dir.h"

namespace {

// The text in what names the case, because a failure is reported at these shared lines and not at
// the caller's.
void expectConfig(const cDialogData& c, int speed, int port, int format, const std::string& what) {
  EXPECT_EQ(c.SpeedData, speed) << what;
  EXPECT_EQ(c.ComData, port) << what;
  EXPECT_EQ(c.Format, format) << what;
}

TEST(ConfigFile, MissingFileGivesTheDefaultsAndCreatesNothing) {
  TempDir dir;
  expectConfig(files::loadConfigFile(dir.file("hom.cfg")), 1, 1, 3, "missing");
  EXPECT_TRUE(dir.names().empty());
  expectConfig(*ConfigData, 1, 1, 3, "initial record");
}

TEST(ConfigFile, ThreeIndexBytes) {
  TempDir dir;
  struct Case {
    std::string bytes;
    int speed, port, format;
  };
  // Lengths are given explicitly since the bytes include zeros, at which a plain literal would
  // end. The last literal is split because the e of "extra" would otherwise be read as part of the
  // hex escape.
  const std::vector<Case> cases = {
      {std::string("\x02\x02\x04", 3), 2, 2, 4},
      {std::string("\x04\x00\x00", 3), 4, 0, 0},
      {std::string("\x01\x01\x03", 3), 1, 1, 3},
      {std::string("\x00\x03\x05"
                   "extra",
                   8),
       0, 3, 5},  // bytes after the third ignored
  };
  for (const auto& c : cases) {
    dir.write("hom.cfg", c.bytes);
    expectConfig(files::loadConfigFile(dir.file("hom.cfg")), c.speed, c.port, c.format, c.bytes);
  }
}

// One bad part rejects the whole record: the two-byte file 2, 2 gives port 1, not 2. The bytes 5,
// 4 and 6 are each one above the highest accepted speed, port and format (4, 3 and 5).
TEST(ConfigFile, ShortOrOutOfRangeFilesGiveTheDefaults) {
  TempDir dir;
  for (const std::string& bytes :
       {std::string(), std::string("\x02", 1), std::string("\x02\x02", 2), std::string("\x05\x00\x00", 3),
        std::string("\x00\x04\x00", 3), std::string("\x00\x00\x06", 3), std::string("\xFF\xFF\xFF", 3)}) {
    dir.write("hom.cfg", bytes);
    expectConfig(files::loadConfigFile(dir.file("hom.cfg")), 1, 1, 3, "bytes: " + std::to_string(bytes.size()));
  }
}

// A hom.cfg that is a FIFO, a terminal or a directory: the defaults, without waiting.
TEST(ConfigFile, SpecialFilesGiveTheDefaults) {
  TempDir dir;
  for (SpecialFile::Kind kind : SpecialFile::kinds) {
    SpecialFile special(dir.file("hom.cfg"), kind);
    // Opening a FIFO for reading can block for as long as nobody writes to it, so the load runs
    // inside a check that it finishes.
    EXPECT_TRUE(finishesWith([&] {
      const cDialogData c = files::loadConfigFile(dir.file("hom.cfg"));
      return c.SpeedData == 1 && c.ComData == 1 && c.Format == 3;
    })) << special.what();
  }
}

TEST(ConfigFile, SaveWritesThreeBytesAndLoadsBack) {
  TempDir dir;
  // The old content is longer than three bytes, so a save that only overwrote the beginning would
  // leave its tail behind.
  dir.write("hom.cfg", "an older, longer file");
  ASSERT_EQ(files::saveConfigFile(dir.file("hom.cfg"), {2, 2, 4}), platform::Error());
  EXPECT_EQ(dir.read("hom.cfg"), std::string("\x02\x02\x04", 3));
  expectConfig(files::loadConfigFile(dir.file("hom.cfg")), 2, 2, 4, "reloaded");
  ASSERT_EQ(files::saveConfigFile(dir.file("hom.cfg"), {0x0104, 0xFF00, 0x0005}), platform::Error());  // low bytes
  EXPECT_EQ(dir.read("hom.cfg"), std::string("\x04\x00\x05", 3));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"hom.cfg"}));
}

TEST(ConfigFile, FailedSaveIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  EXPECT_EQ(files::saveConfigFile(dir.file("missing/hom.cfg"), files::defaultConfig), platform::ErrorCode::Missing);
  std::filesystem::create_directory(dir.file("hom.cfg"));
  // A directory in the file's place is refused, not removed, and a later load treats it like any
  // unusable file.
  EXPECT_EQ(files::saveConfigFile(dir.file("hom.cfg"), files::defaultConfig), platform::ErrorCode::NotRegularFile);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("hom.cfg")));
  expectConfig(files::loadConfigFile(dir.file("hom.cfg")), 1, 1, 3, "directory");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"hom.cfg"}));
}

// The texts are code page bytes, and \x03 at the start of a line centres it in the box. The
// literal is broken after \xA0 because the following c is a hex digit.
TEST(ConfigFile, SaveFailedText) {
  EXPECT_EQ(files::configSaveFailedText(),
            "\x03"
            " Konfigur\xA0"
            "ci\xA2s file-t\n"
            "\x03"
            "nem lehet lementeni");
  // The reason, where there is one, is the box's last line.
  EXPECT_EQ(files::configSaveFailedText({platform::ErrorCode::NoPermission, EACCES}),
            files::configSaveFailedText() + "\n\x03" + platform::systemReason(EACCES));
  EXPECT_EQ(files::configSaveFailedText(platform::ErrorCode::NotRegularFile),
            files::configSaveFailedText() + "\n\x03nem k\x94z\x94ns\x82ges f\xA0jl");
}

}  // namespace
