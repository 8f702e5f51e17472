// The program's files through the wide-character API: saves that replace a file whole,
// names with Hungarian letters, what is refused, and the log file.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/directory.h"
#include "platform/file_io.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorCode;

// A path built from a plain char string would be read in the system's code page on Windows and
// garble "ű". The detour through char8_t makes the constructor take the bytes as UTF-8.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
// The way back from pathOf. In u8string() the separators stay native, so a Windows path comes out
// with backslashes, which the last test has to convert.
std::string utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A fresh folder with a Hungarian name, removed afterwards.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs at the same time out of each other's folder. Windows reuses
    // ids, so an earlier run may have left a folder of this name; it is cleared first, since
    // entries() must start from zero.
    dir_ = fs::temp_directory_path() / pathOf("lumvera-árvíztűrő-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // A read-only file can resist deletion, and one test leaves such a file behind, so the
    // attributes are reset before the folder goes. The error code passed to remove_all keeps a
    // failed clean-up from throwing.
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir_, ec);
  }
  // The UTF-8 path of a name in the folder, as the program spells paths.
  std::string path(const std::string& name) const { return utf8Of(dir_ / pathOf(name)); }
  // Binary mode keeps the runtime from turning CR LF into LF, so the comparison sees the bytes on
  // disk. A file that cannot be opened reads as an empty string.
  std::string contents(const std::string& name) const {
    std::ifstream in(dir_ / pathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counts files and folders directly in dir_, so a temporary file left beside the saved one shows
  // up as one entry too many.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(WindowsFiles, SaveCreatesAndReplacesWholeAndLeavesNoTemporary) {
  const std::string file = path("beállítás.dat");
  // The returned Error is true when something failed, so ASSERT_FALSE means that the save went
  // through.
  ASSERT_FALSE(platform::writeFileAtomically(file, "first"));
  EXPECT_EQ(contents("beállítás.dat"), "first");
  ASSERT_FALSE(platform::writeFileAtomically(file, std::string(100'000, 'x')));
  EXPECT_EQ(contents("beállítás.dat"), std::string(100'000, 'x'));
  EXPECT_EQ(entries(), 1u);

  // The limit is inclusive: 100,000 bytes pass with a limit of 100,000, and a limit one lower
  // gives TooLarge instead of a shortened text.
  auto whole = platform::readWholeFile(file, 100'000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.bytes.size(), 100'000u);
  EXPECT_EQ(platform::readWholeFile(file, 99'999).error, ErrorCode::TooLarge);
  // Unlike readWholeFile, a file longer than the limit is no error here; the first 10 bytes are
  // returned.
  auto start = platform::readFileStart(file, 10);
  ASSERT_TRUE(start);
  EXPECT_EQ(start.bytes, "xxxxxxxxxx");
}

TEST_F(WindowsFiles, WhatIsNoFileIsRefusedAndTheEarlierFileStays) {
  // "mappa" exists but is a folder, while "nincs" does not exist at all. The checks below tell
  // these two apart: NotRegularFile for the first, Missing for the second, also when it is just
  // the parent folder that is absent.
  fs::create_directory(dir_ / "mappa");
  EXPECT_EQ(platform::readWholeFile(path("mappa"), 100).error, ErrorCode::NotRegularFile);
  EXPECT_EQ(platform::writeFileAtomically(path("mappa"), "x").code, ErrorCode::NotRegularFile);
  EXPECT_EQ(platform::readWholeFile(path("nincs.dat"), 100).error, ErrorCode::Missing);
  EXPECT_EQ(platform::writeFileAtomically(path("nincs/x.dat"), "x").code, ErrorCode::Missing);
  // A device name is a device in every folder, never a file.
  EXPECT_EQ(platform::readWholeFile(path("NUL"), 100).error, ErrorCode::NotRegularFile);

  const std::string locked = path("zárolt.dat");
  ASSERT_FALSE(platform::writeFileAtomically(locked, "kept"));
  // The attribute is set after the first save, so the second one meets an existing file that it
  // may not replace.
  SetFileAttributesW(pathOf(locked).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(platform::writeFileAtomically(locked, "lost").code, ErrorCode::NoPermission);
  EXPECT_EQ(contents("zárolt.dat"), "kept");
  // The two entries are the folder "mappa" and "zárolt.dat".
  EXPECT_EQ(entries(), 2u);  // no temporary left beside them
}

TEST_F(WindowsFiles, StaleTemporariesOfGoneProgramsAreRemoved) {
  // Process ids are multiples of 4 on Windows: 3 never runs.
  const std::string stale = ".x.dat.lumvera-3-0.tmp",
                    mine = ".x.dat.lumvera-" + std::to_string(GetCurrentProcessId()) + "-0.tmp";
  // Both files get the same shape of name and the same old write time. The process id is their one
  // difference, so it must be what decides which of them stays.
  for (const std::string& name : {stale, mine}) {
    // The unnamed stream is closed at the end of this statement. The next line opens the file with
    // share mode 0, which would fail while the stream still held it.
    std::ofstream(dir_ / name) << "half";
    const HANDLE h = CreateFileW((dir_ / name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME old{};
    // The third field is the day of the week and the fourth the day of the month.
    // SystemTimeToFileTime ignores the weekday.
    SYSTEMTIME st{2020, 1, 3, 1, 0, 0, 0, 0};
    SystemTimeToFileTime(&st, &old);
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
  }
  platform::removeStaleTemporaries(utf8Of(dir_));
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_TRUE(fs::exists(dir_ / mine));  // ours: the program lives
}

TEST_F(WindowsFiles, LogAppendsAcrossOpensAndKnowsItsFile) {
  platform::Error error;
  {
    // The inner block closes this log before the second open, so "one" survives just when opening
    // keeps what the file already holds.
    auto log = platform::AppendFile::open(path("napló.txt"), error);
    ASSERT_TRUE(log) << static_cast<int>(error.code);
    EXPECT_FALSE(log->append("one\n"));
  }
  auto log = platform::AppendFile::open(path("napló.txt"), error);
  ASSERT_TRUE(log);
  EXPECT_FALSE(log->append("two\n"));
  EXPECT_EQ(contents("napló.txt"), "one\ntwo\n");
  EXPECT_TRUE(log->isFile(path("napló.txt")));
  EXPECT_FALSE(log->isFile(path("other.txt")));
  EXPECT_FALSE(platform::AppendFile::open(path("mappa-nincs/napló.txt"), error));
  EXPECT_EQ(error.code, ErrorCode::Missing);
  // The console is no log, whichever way it is refused.
  EXPECT_FALSE(platform::AppendFile::open("CONOUT$", error));
}

}  // namespace

// The file dialog's view: drives at the top of one tree of '/'-separated paths.
TEST_F(WindowsFiles, DrivesAreTheTopOfTheTreeThePathsUseSlashes) {
  // This local name hides the namespace alias fs for the rest of the test, so fs.list and
  // fs.isDirectory below are the program's own functions.
  const platform::FileSystem& fs = platform::systemFileSystem();
  bool hasC = false;
  for (const platform::DirEntry& e : fs.list("/")) {
    EXPECT_EQ(e.kind, platform::DirEntry::Kind::Directory) << e.name;
    // A drive is listed as letter and colon, without a slash: "C:".
    EXPECT_EQ(e.name.size(), 2u) << e.name;
    hasC = hasC || e.name == "C:";
  }
  EXPECT_TRUE(hasC);
  ASSERT_TRUE(fs.isDirectory("/"));
  EXPECT_TRUE(fs.isDirectory("/C:"));
  EXPECT_TRUE(fs.isDirectory("/C:/"));

  // The folder of the test by the dialog's spelling of it.
  std::string spelt = utf8Of(dir_);
  // A folder "C:\a\b" becomes "/C:/a/b". The colon then stands at index 2, which the assertion
  // below checks before the spelling is used.
  for (char& c : spelt)
    if (c == '\\') c = '/';
  spelt.insert(0, "/");
  ASSERT_EQ(spelt[2], ':') << spelt;
  EXPECT_TRUE(fs.isDirectory(spelt));
  ASSERT_FALSE(platform::writeFileAtomically(spelt + "/mentés.dat", "saved"));
  EXPECT_EQ(contents("mentés.dat"), "saved");
  auto listed = fs.list(spelt + "/");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "mentés.dat");
  EXPECT_EQ(listed[0].size, 5u);
  auto found = fs.entry(spelt + "/mentés.dat");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "mentés.dat");

  const std::string cwd = fs.currentDirectory();
  // Checked first because cwd[2] is read below.
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[0], '/');
  EXPECT_EQ(cwd[2], ':');
  EXPECT_EQ(cwd.find('\\'), std::string::npos);
  EXPECT_TRUE(fs.isDirectory(cwd));
}
