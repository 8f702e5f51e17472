/*
 * Checks the daily data files: their names, saving, loading and the message texts. A file is four
 * magic bytes followed by the eight-byte settings record. Saving either puts the complete new file
 * in place or reports an error and leaves the earlier one as it was, without leftovers. Loading
 * changes the caller's record only on success, which the tests see by filling it with a sentinel
 * first.
 */
#include "files/datafile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/non_regular_files.h"
#include "common/temp_dir.h"

namespace {

using platform::ErrorCode;

// A default-constructed Error means success.
const platform::Error kNoError;

// Day zone from 6:30 at 20.0 .. 22.0 C, night zone from 22:00 at 16.0 .. 18.0 C.
constexpr sets kExample = {0x06, 0x30, 0x22, 0x00, 0x50, 0x54, 0x48, 0x4C};
// The first four bytes are the letters GQTW, the rest is kExample byte for byte. The length is
// given because the record contains a zero byte.
const std::string kExampleFile("\x47\x51\x54\x57\x06\x30\x22\x00\x50\x54\x48\x4C", 12);
// No byte of it occurs in kExample, so even a partly overwritten record is noticed.
constexpr sets kSentinel = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

bool sameRecord(const sets& a, const sets& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Only the last two digits of the year are kept: 2000 gives 00 and 1999 gives 99.
TEST(DataFileName, TwoDigitsEachOfYearMonthAndDay) {
  struct Case {
    int year, month, day;
    const char* name;
  };
  for (auto [year, month, day, name] : std::vector<Case>{{2000, 1, 1, "md000101.dat"},
                                                         {2024, 9, 19, "md240919.dat"},
                                                         {2009, 3, 5, "md090305.dat"},
                                                         {1999, 12, 31, "md991231.dat"}}) {
    platform::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    EXPECT_EQ(files::dataFileName(t), name);
  }
}

TEST(DataFileName, FollowsTheClock) {
  platform::FakeClock clock;
  clock.set(2024, 9, 19, 23, 59, 59);
  EXPECT_EQ(files::dataFileName(clock.localTime()), "md240919.dat");
}

TEST(SaveDataFile, WritesTheMagicAndTheRecord) {
  TempDir dir;
  ASSERT_EQ(files::saveDataFile(dir.file("md240919.dat"), kExample), kNoError);
  EXPECT_EQ(dir.read("md240919.dat"), kExampleFile);
  // The listing would also show a temporary file that the save had left.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"md240919.dat"}));
}

TEST(SaveDataFile, SecondSaveReplacesTheFirst) {
  TempDir dir;
  ASSERT_EQ(files::saveDataFile(dir.file("md000101.dat"), kSentinel), kNoError);
  ASSERT_EQ(files::saveDataFile(dir.file("md000101.dat"), kExample), kNoError);
  EXPECT_EQ(dir.read("md000101.dat"), kExampleFile);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"md000101.dat"}));
}

TEST(SaveDataFile, RelativeNameGoesToTheWorkingDirectory) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.file(""));
  const platform::Error error = files::saveDataFile("md240919.dat", kExample);
  // The working directory belongs to the whole process. It is restored before the ASSERT, which
  // would otherwise return and leave later tests in a directory that is deleted.
  std::filesystem::current_path(previous);
  ASSERT_EQ(error, kNoError);
  EXPECT_EQ(dir.read("md240919.dat"), kExampleFile);
}

TEST(SaveDataFile, FailureIsReportedAndLeavesNothingBehind) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  // Comparing with a full Error checks the system's error number too; the comparisons below with a
  // bare code check only the kind.
  EXPECT_EQ(files::saveDataFile(dir.file("missing/md000101.dat"), kExample),
            platform::Error(ErrorCode::Missing, ENOENT));
  // A directory is not replaced.
  EXPECT_EQ(files::saveDataFile(dir.file("sub"), kExample), ErrorCode::NotRegularFile);
  EXPECT_EQ(files::saveDataFile("", kExample), ErrorCode::Missing);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub")));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"sub"}));
}

// A FIFO under the target name stays a FIFO; the save neither writes into it nor puts a regular
// file in its place.
TEST(SaveDataFile, SpecialFilesAreNotReplaced) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("md000101.dat").c_str(), 0644), 0);
  EXPECT_EQ(files::saveDataFile(dir.file("md000101.dat"), kExample), ErrorCode::NotRegularFile);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("md000101.dat")));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"md000101.dat"}));
}

// The new content has to end up in the file the link points to. Replacing the name itself would
// turn the link into a regular file and leave real.dat old.
TEST(SaveDataFile, SymbolicLinkIsFollowed) {
  TempDir dir;
  dir.write("real.dat", "old");
  std::filesystem::create_symlink(dir.file("real.dat"), dir.file("md000101.dat"));
  ASSERT_EQ(files::saveDataFile(dir.file("md000101.dat"), kExample), kNoError);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("md000101.dat")));
  EXPECT_EQ(dir.read("real.dat"), kExampleFile);
}

// A new file put in place of the old one would have its own mode, so the old mode has to be
// carried over.
TEST(SaveDataFile, ExistingFileKeepsItsPermissions) {
  TempDir dir;
  dir.write("md000101.dat", "old");
  std::filesystem::permissions(dir.file("md000101.dat"), std::filesystem::perms(0640));
  ASSERT_EQ(files::saveDataFile(dir.file("md000101.dat"), kExample), kNoError);
  EXPECT_EQ(std::filesystem::status(dir.file("md000101.dat")).permissions(), std::filesystem::perms(0640));
}

TEST(SaveDataFile, WriteErrorKeepsTheEarlierFile) {
  // Tests run as root, which permissions do not stop: a file-size limit of 5 bytes makes
  // the 12-byte write itself fail. Done in a child so the limit stays there.
  TempDir dir;
  ASSERT_EQ(files::saveDataFile(dir.file("md000101.dat"), kSentinel), kNoError);
  const std::string before = dir.read("md000101.dat");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG,
    // which the save can then report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5, 5};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit ends the child at once, so it does not go on through the test framework. Exit status 0
    // stands for exactly the expected error.
    _exit(files::saveDataFile(dir.file("md000101.dat"), kExample) == platform::Error(ErrorCode::Failed, EFBIG) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was reported as a success";
  EXPECT_EQ(dir.read("md000101.dat"), before);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"md000101.dat"}));
}

// What a save killed halfway leaves behind is removed at the next save in that
// directory: only our own temporary files, only when old and their process is gone.
TEST(SaveDataFile, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  TempDir dir;
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, an ended child still holds its process number and could pass for a
  // running one.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string deadPid = std::to_string(dead), livePid = std::to_string(getpid());
  struct Left {
    std::string name;
    bool old;
    bool removed;
  };
  // The last three names each break the form in one way: no file name before the tag, no leading
  // dot, no number after the last dash. They stay although they are old and their process is gone.
  const Left left[] = {
      {".md000101.dat.lumvera-" + deadPid + "-0.tmp", true, true},
      {".hom.cfg.lumvera-" + deadPid + "-7.tmp", true, true},
      {".md000101.dat.lumvera-" + deadPid + "-1.tmp", false, false},  // may be a save going on
      {".md000101.dat.lumvera-" + livePid + "-2.tmp", true, false},   // its process is running
      {".md000101.dat." + deadPid + ".3.tmp", true, false},           // not our form
      {".lumvera-" + deadPid + "-4.tmp", true, false},
      {"md000101.dat.lumvera-" + deadPid + "-5.tmp", true, false},
      {".x.lumvera-" + deadPid + "-.tmp", true, false},
  };
  for (const Left& l : left) {
    dir.write(l.name, "GQTW");
    if (l.old)
      std::filesystem::last_write_time(dir.file(l.name),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  }
  // The save uses yet another name, so the clean-up covers leftovers of other files in the
  // directory, hom.cfg's included.
  ASSERT_EQ(files::saveDataFile(dir.file("md000102.dat"), kExample), kNoError);
  std::set<std::string> expected{"md000102.dat"};
  for (const Left& l : left)
    if (!l.removed) expected.insert(l.name);
  EXPECT_EQ(dir.names(), expected);
}

TEST(LoadDataFile, SavedFileLoadsBack) {
  TempDir dir;
  ASSERT_EQ(files::saveDataFile(dir.file("a.dat"), kExample), kNoError);
  sets loaded = kSentinel;
  EXPECT_EQ(files::loadDataFile(dir.file("a.dat"), loaded), kNoError);
  EXPECT_TRUE(sameRecord(loaded, kExample));
}

TEST(LoadDataFile, BytesBeyondTheRecordAreIgnoredAndValuesUnchecked) {
  TempDir dir;
  // Values such as 0xFF and 0x7A are no BCD times, yet they load as they are; a caller cannot rely
  // on a loaded record being in range.
  const std::string record("GQTW\xFF\x99\x00\x7A\x00\x01\xFE\xFF", 12);
  dir.write("long.dat", record + "trailing bytes");
  sets loaded = kSentinel;
  ASSERT_EQ(files::loadDataFile(dir.file("long.dat"), loaded), kNoError);
  EXPECT_EQ(std::memcmp(&loaded, record.data() + 4, 8), 0);
}

TEST(LoadDataFile, RejectedFilesChangeNothing) {
  TempDir dir;
  // The first three have a wrong magic with a full record behind it. The others are too short:
  // magic.dat ends right after the magic, and short.dat has 11 of the 12 bytes.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"lower.dat", std::string("gqtw", 4) + kExampleFile.substr(4)},
      {"order.dat", std::string("QGTW", 4) + kExampleFile.substr(4)},
      {"nul.dat", std::string("\0\0\0\0", 4) + kExampleFile.substr(4)},
      {"empty.dat", ""},
      {"three.dat", "GQT"},
      {"magic.dat", "GQTW"},
      {"short.dat", kExampleFile.substr(0, 11)},
  };
  for (const auto& [name, bytes] : files) {
    dir.write(name, bytes);
    sets loaded = kSentinel;
    EXPECT_EQ(files::loadDataFile(dir.file(name), loaded), ErrorCode::BadContents) << name;
    EXPECT_TRUE(sameRecord(loaded, kSentinel)) << name;
  }
}

// A FIFO, a terminal or a directory chosen as a data file: refused at once, unread, as
// no regular file.
TEST(LoadDataFile, SpecialFilesAreNoDataFiles) {
  TempDir dir;
  for (SpecialFile::Kind kind : SpecialFile::kinds) {
    SpecialFile special(dir.file("t.dat"), kind);
    // The load runs under a finish check because a FIFO without a writer could hold it up
    // indefinitely.
    EXPECT_TRUE(finishesWith([&] {
      sets out = kSentinel;
      return files::loadDataFile(dir.file("t.dat"), out) == ErrorCode::NotRegularFile && sameRecord(out, kSentinel);
    })) << special.what();
  }
}

TEST(LoadDataFile, MissingFileCannotBeOpened) {
  TempDir dir;
  sets loaded = kSentinel;
  EXPECT_EQ(files::loadDataFile(dir.file("none.dat"), loaded), ErrorCode::Missing);
  EXPECT_TRUE(sameRecord(loaded, kSentinel));
}

TEST(LoadDataFile, LongPathsAreFine) {
  TempDir dir;
  std::string path = dir.file("");
  // Five directories of 60 characters and a slash add 305 characters, while each single name stays
  // below the usual limit of 255.
  for (int i = 0; i < 5; ++i) {
    path += std::string(60, static_cast<char>('d' + i)) + "/";
    std::filesystem::create_directory(path);
  }
  path += "md240919.dat";
  ASSERT_GT(path.size(), 300u);
  ASSERT_EQ(files::saveDataFile(path, kExample), kNoError);
  sets loaded = kSentinel;
  EXPECT_EQ(files::loadDataFile(path, loaded), kNoError);
  EXPECT_TRUE(sameRecord(loaded, kExample));
}

TEST(DataFileTexts, CodePageBytes) {
  EXPECT_EQ(files::savedText(),
            "\x03"
            "Adatok kimentve");
  EXPECT_EQ(files::saveFailedText(),
            "\x03"
            " Be\xA0ll\xA1t\xA0si adatokat\n"
            "\x03"
            "nem lehet lementeni");
  EXPECT_EQ(files::loadFailedText({ErrorCode::Missing, ENOENT}),
            "\x03"
            "Nem letezo adatfile ");
  EXPECT_EQ(files::loadFailedText(ErrorCode::BadContents),
            "\x03"
            "Nem adatfile ");
  // Success has no text.
  EXPECT_EQ(files::loadFailedText(kNoError), "");
}

}  // namespace
