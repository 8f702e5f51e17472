// The file dialog's listing and its date and time text, on a directory in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/directory.h"
#include "platform/drive_paths.h"
#include "platform/headless_terminal.h"
#include "tv/file_listing.h"
#include "tv/filedialog.h"
#include "tv/program.h"

using platform::DirEntry;
using platform::FakeFileSystem;
using platform::HeadlessTerminal;
using platform::LocalTime;

namespace {

// Month and day count from 1, the hour from 0 to 23.
LocalTime at(int year, int month, int day, int hour, int minute) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  return t;
}

// Marks directories with a trailing '/', so one comparison checks the order and the kind of each
// entry; the records hold the bare name, ".." included.
std::vector<std::string> names(const std::vector<TSearchRec>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.directory ? r.name + "/" : r.name);
  return out;
}

}  // namespace

TEST(FileTimeText, MonthDayYearAndATwelveHourClock) {
  struct Case {
    LocalTime time;
    const char* text;
  };
  // Hour 0 and hour 12 both read 12, and 13:05 becomes 1:05p. Day and hour are padded with a space
  // and minutes with a zero, which keeps each text 19 characters wide and the column aligned.
  const Case cases[] = {
      {at(2026, 12, 22, 10, 13), "Dec 22,2026  10:13a"}, {at(2026, 1, 5, 0, 0), "Jan  5,2026  12:00a"},  // midnight
      {at(2026, 6, 30, 0, 59), "Jun 30,2026  12:59a"},   {at(1999, 3, 9, 11, 59), "Mar  9,1999  11:59a"},
      {at(2026, 6, 30, 12, 0), "Jun 30,2026  12:00p"},  // noon
      {at(2026, 6, 30, 13, 5), "Jun 30,2026   1:05p"},   {at(2000, 11, 1, 23, 59), "Nov  1,2000  11:59p"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileTimeText(c.time), c.text);
}

TEST(FileListing, MatchingFilesThenDirectoriesThenTheWayUpWithSizesAndTimes) {
  FakeFileSystem fs("/data");
  fs.addFile("/data/b.dat", 12, at(2026, 6, 30, 13, 5));
  // Added without a time, so its record must have an empty modified field.
  fs.addFile("/data/A.DAT", 7);
  fs.addFile("/data/notes.txt", 3);
  // A leading dot hides the name from "*.DAT"; the pattern ".*" below brings it out.
  fs.addFile("/data/.hidden.dat", 1);
  fs.addFile("/data/fifo.dat", 0, {}, DirEntry::Kind::Other);  // never listed: opening can block
  fs.addDirectory("/data/sub", at(2025, 1, 2, 8, 0));
  // The root and /data get different times, so the check on "../" can tell whose time it carries.
  fs.addDirectory("/", at(2020, 2, 3, 4, 5));
  fs.addDirectory("/data", at(2024, 9, 19, 10, 5));

  // The pattern filters files only, without regard to case: "sub" is listed though it does not
  // match.
  auto list = readDirectory(fs, "/data/", "*.DAT");
  EXPECT_EQ(names(list), (std::vector<std::string>{"A.DAT", "b.dat", "sub/", "../"}));
  // Stops the test here on a short list, before the indexing below would run past its end.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].size, 7u);
  EXPECT_FALSE(list[0].modified);
  EXPECT_EQ(list[1].size, 12u);
  ASSERT_TRUE(list[1].modified);
  EXPECT_EQ(fileTimeText(*list[1].modified), "Jun 30,2026   1:05p");
  ASSERT_TRUE(list[3].modified);  // "..": the time of /data's parent, the root
  EXPECT_EQ(fileTimeText(*list[3].modified), "Feb  3,2020   4:05a");

  // The directory is accepted without a closing slash too.
  EXPECT_EQ(names(readDirectory(fs, "/data", ".*")), (std::vector<std::string>{".hidden.dat", "sub/", "../"}));
  EXPECT_EQ(names(readDirectory(fs, "/", "*.*")), (std::vector<std::string>{"data/"}));  // no way up
  // A directory that does not exist yields no error, just the way up.
  EXPECT_EQ(names(readDirectory(fs, "/missing/", "*.*")), (std::vector<std::string>{"../"}));
}

// The whole dialog on the fake directory: what the info pane says of the focused entry.
class FakeDirectoryDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.addFile("/data/fa.dat", 1234, at(2026, 6, 30, 13, 5));
    fs_.addFile("/data/fb.dat", 5, at(2026, 12, 22, 9, 7));
    fs_.addDirectory("/data/old", at(2025, 1, 2, 0, 30));
    app_ = std::make_unique<TApplication>(
        platform_, TProgInit{&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop});
  }
  // The application's loop has no end of its own here: when the queued steps are used up the
  // terminal throws NoMoreInput, and catching it is the normal finish.
  void run() {
    try {
      app_->run();
    } catch (const platform::NoMoreInput&) {
    }
  }
  // The info pane's second line: name, size or "Directory", time.
  static std::string entryLine(const HeadlessTerminal& t) { return t.row(3 + 17, 8, 72); }

  // The order of these members matters: platform_ is built from the three before it and app_ uses
  // platform_. Destruction runs in reverse, so the application goes first.
  HeadlessTerminal term_;
  platform::FakeClock clock_;
  FakeFileSystem fs_{"/data"};
  TPlatform platform_{term_, clock_, fs_};
  std::unique_ptr<TApplication> app_;
};

TEST_F(FakeDirectoryDialogTest, InfoPaneShowsTheFocusedEntrysSizeAndTime) {
  TFileDialog* dialog = nullptr;
  term_.then([&](HeadlessTerminal&) {
    dialog = new TFileDialog("*.DAT", "Open", "~N~ame", fdOpenButton, 0);
    // Blocks until the dialog ends; the steps below run meanwhile and reach it through the
    // captured pointer, which is no longer valid after destroy.
    TProgram::deskTop->execView(dialog);
    TObject::destroy(dialog);
  });
  term_.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/data/");
    EXPECT_NE(t.row(3 + 16, 8, 72).find("/data/*.DAT"), std::string::npos) << t.dump();
    t.pushKey(kbTab);  // to the list: its first entry is focused
  });
  term_.then([&](HeadlessTerminal& t) {
    // Compares the whole row, padding included, so a shifted size or time column fails as well.
    EXPECT_EQ(entryLine(t), " fa.dat                   1234            Jun 30,2026   1:05p   ") << t.dump();
    t.pushKey(kbDown);
  });
  term_.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(entryLine(t), " fb.dat                   5               Dec 22,2026   9:07a   ");
    t.pushKey(kbDown);
  });
  term_.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(entryLine(t), " old/                     Directory       Jan  2,2025  12:30a   ");
    t.pushKey(kbEsc);
  });
  run();
}

// A file system in memory that spells paths as Windows does, as the Windows one does.
class DriveSpeltFileSystem final : public platform::FileSystem {
 public:
  // Keeps only a reference: the inner file system must outlive this object.
  explicit DriveSpeltFileSystem(const FileSystem& inner) : inner_(inner) {}
  // Listing, lookup and the current directory pass through with '/'-rooted paths; only shownPath
  // and typedPath translate between the two spellings.
  std::vector<DirEntry> list(const std::string& dir) const override { return inner_.list(dir); }
  std::optional<DirEntry> entry(const std::string& path) const override { return inner_.entry(path); }
  std::string currentDirectory() const override { return inner_.currentDirectory(); }
  std::string shownPath(std::string_view programPath) const override { return platform::drivePathShown(programPath); }
  // What the typed text leaves out comes from within: "old\" in /C:/data/ leads to /C:/data/old/,
  // and "\y" in /D:/x/ to /D:/y/.
  std::string typedPath(std::string_view typed, std::string_view within) const override {
    return platform::drivePathTyped(typed, within);
  }

 private:
  const FileSystem& inner_;
};

// The dialog keeps '/'-rooted paths; its path line, list and name line speak the system's.
TEST(DriveSpeltDialog, ShowsAndTakesPathsAsWindowsWritesThem) {
  // Drives are plain top-level directories named "C:" and "D:" here.
  FakeFileSystem inner("/C:/data");
  inner.addFile("/C:/data/fa.dat", 1);
  inner.addFile("/C:/data/old/o.dat", 2);
  inner.addFile("/D:/x/d.dat", 3);
  inner.addFile("/D:/y/e.dat", 3);
  // Unescaped, the share is one top-level directory named \\srv\pub, backslashes included.
  inner.addFile("/\\\\srv\\pub/p.dat", 4);
  DriveSpeltFileSystem fs(inner);
  HeadlessTerminal term;
  platform::FakeClock clock;
  TPlatform platform{term, clock, fs};
  TApplication app(platform, TProgInit{&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop});
  TFileDialog* dialog = nullptr;
  std::string chosen;
  term.then([&](HeadlessTerminal&) {
    dialog = new TFileDialog("*.DAT", "Open", "~N~ame", fdOpenButton, 0);
    // The name has to be read before destroy, and only a dialog ended by cmFileOpen has a choice
    // to give.
    if (TProgram::deskTop->execView(dialog) == cmFileOpen) chosen = dialog->getFileName();
    TObject::destroy(dialog);
  });
  term.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/C:/data/");
    EXPECT_NE(t.row(3 + 16, 8, 72).find("C:\\data\\*.DAT"), std::string::npos) << t.dump();
    // Entry 0 is fa.dat; the directory comes after it and shows the system's separator.
    EXPECT_EQ(dialog->fileList->getText(1), "old\\");
    t.pushText("old\\");  // relative, with Windows' separator
    t.pushKey(kbEnter);
  });
  term.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/C:/data/old/");
    t.pushKey(kbTab);   // to the list: its first entry followed in the name line
    t.pushKey(kbDown);  // the way up
  });
  term.then([&](HeadlessTerminal& t) {
    // The wildcard is appended to the way up, so Enter changes the directory and keeps the
    // pattern.
    EXPECT_EQ(dialog->fileName->data, "..\\*.DAT");
    t.pushKey(kbEnter);
  });
  term.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/C:/data/");
    // The list still has the focus after Enter there, so typed text would not reach the name line
    // without this.
    t.pushKey(kbAltN);  // back to the name line
    // A small drive letter and a forward slash are taken too, and lead to "/D:/x/".
    t.pushText("d:/x");
    t.pushKey(kbEnter);
  });
  term.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/D:/x/");
    EXPECT_NE(t.row(3 + 16, 8, 72).find("D:\\x\\*.DAT"), std::string::npos) << t.dump();
    t.pushText("\\y");  // from the root of the drive one is on
    t.pushKey(kbEnter);
  });
  term.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/D:/y/");
    t.pushText("\\\\srv\\pub");  // a share
    t.pushKey(kbEnter);
  });
  term.then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog->directory, "/\\\\srv\\pub/");
    // The leading blank in the searched text makes sure nothing, such as a drive or a '/',
    // precedes the share.
    EXPECT_NE(t.row(3 + 16, 8, 72).find(" \\\\srv\\pub\\*.DAT"), std::string::npos) << t.dump();
    t.pushText("C:\\data\\fa.dat");
    t.pushKey(kbEnter);
  });
  try {
    app.run();
  } catch (const platform::NoMoreInput&) {
  }
  // The result is in the '/'-rooted form, not as typed; it would be empty had the dialog not ended
  // by cmFileOpen.
  EXPECT_EQ(chosen, "/C:/data/fa.dat");
}

TEST(NormalPath, DotsAndRepeatedSlashesGoByTheTextAlone) {
  // A final "." or ".." leaves a closing slash, as in "/a/b/.." to "/a/", while a plain last name
  // gets none. A ".." at the root stays there: "/a/../../b" gives "/b".
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c/./", "/a/c/"}, {"/a/b/..", "/a/"}, {"/a/.", "/a/"},      {"/..", "/"}, {"/", "/"},
      {"//a///b", "/a/b"},       {"/a/b", "/a/b"},   {"/a/../../b", "/b"},
  };
  for (auto [path, normal] : cases) EXPECT_EQ(normalPath(path), normal) << path;
}

// In an 8-bit locale file names are spelt in its set: "\xE1rv\xED.dat" is "árví.dat" in
// ISO-8859-2. The list shows it so, and the entry or its name typed opens those bytes.
TEST_F(FakeDirectoryDialogTest, NamesInAnEightBitLocaleAreReadAndTypedInItsSet) {
  // The code set applies to the whole process, so the destructor puts UTF-8 back however the test
  // is left; otherwise later tests would read names in the wrong set.
  struct Reset {
    ~Reset() { platform::useFileNameCodeSet("UTF-8"); }
  } reset;
  platform::useFileNameCodeSet("ISO-8859-2");
  fs_.addFile("/data/\xE1rv\xED.dat", 3, at(2026, 1, 1, 8, 0));
  // The name as the screen's code page spells it, which is what the list draws and what the
  // keyboard step types, unlike the bytes on disk.
  const std::string shown = platform::toCp("árví.dat");
  std::vector<std::string> chosen;
  auto open = [&] {
    auto* dialog = new TFileDialog("*.DAT", "Open", "~N~ame", fdOpenButton, 0);
    if (TProgram::deskTop->execView(dialog) == cmFileOpen) chosen.push_back(dialog->getFileName());
    TObject::destroy(dialog);
  };
  term_.then([&](HeadlessTerminal&) { open(); });
  term_.then([&](HeadlessTerminal& t) {
    // The list's first row is 3 + 6, so the third entry is in row 3 + 8.
    EXPECT_NE(t.row(3 + 8).find(shown), std::string::npos) << t.dump();  // after fa.dat, fb.dat
    // Tab focuses the first entry, two Downs reach the third and Enter opens it.
    for (ushort k : {kbTab, kbDown, kbDown, kbEnter}) t.pushKey(k);
  });
  term_.then([&](HeadlessTerminal&) { open(); });
  term_.then([&](HeadlessTerminal& t) {
    t.pushText(shown);
    t.pushKey(kbEnter);
  });
  run();
  // Picking from the list and typing the name must both give back the file's own bytes.
  EXPECT_EQ(chosen, (std::vector<std::string>{"/data/\xE1rv\xED.dat", "/data/\xE1rv\xED.dat"}));
}
