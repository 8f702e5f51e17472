#include <gtest/gtest.h>

#include <string>

#include "platform/drive_paths.h"

using namespace platform;

namespace {

// Shown and typed back, a path comes back as the dialog keeps it.
TEST(DrivePaths, ShownAsWindowsWritesThemAndTypedBack) {
  struct Case {
    const char* program;
    const char* shown;
  };
  const Case cases[] = {
      {"/C:/Users/anna/", "C:\\Users\\anna\\"},
      {"/C:/Users/anna/adat.dat", "C:\\Users\\anna\\adat.dat"},
      {"/D:/", "D:\\"},
      {"/", "\\"},
      {"adat/", "adat\\"},
      {"adat/x.dat", "adat\\x.dat"},
      {"../x.dat", "..\\x.dat"},
      {"x.dat", "x.dat"},
      {"/C:/Users/anna/*.dat", "C:\\Users\\anna\\*.dat"},
      {"/C:/F\x82nyk\x82p/", "C:\\F\x82nyk\x82p\\"},  // code-page letters pass as they are
      {"/\\\\server\\share/", "\\\\server\\share\\"},
      {"/\\\\server\\share/adat/x.dat", "\\\\server\\share\\adat\\x.dat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drivePathShown(c.program), c.shown) << c.program;
    EXPECT_EQ(drivePathTyped(c.shown), c.program) << c.shown;
  }
  EXPECT_EQ(drivePathShown("/C:"), "C:\\");
}

TEST(DrivePaths, TypedTheWaysWindowsUsersWriteThem) {
  struct Case {
    const char* typed;
    const char* program;
  };
  const Case cases[] = {
      {"C:/x/y.dat", "/C:/x/y.dat"},  // forward slashes work on Windows too
      {"c:\\x\\y.dat", "/C:/x/y.dat"},
      {"C:", "/C:/"},
      {"C:\\", "/C:/"},
      {"/C:/x/y.dat", "/C:/x/y.dat"},  // the program's own spelling stays
      {"D:adat.dat", "D:adat.dat"},    // relative to a drive's own folder: left as a name
      {"CC:\\x", "CC:/x"},
      {"1:\\x", "1:/x"},
      {"//server/share/x", "/\\\\server\\share/x"},
      {"\\\\server\\share", "/\\\\server\\share/"},
      {"\\\\server", "//server"},          // no share: nothing to open
      {"\\\\server\\\\x", "//server//x"},  // an empty share's name neither
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(drivePathTyped(c.typed), c.program) << c.typed;
}

// "\x" is on the drive (or share) of the folder it is typed in, as on the command line.
TEST(DrivePaths, FromTheRootOfTheDriveOneIsOn) {
  struct Case {
    const char* typed;
    const char* within;
    const char* program;
  };
  const Case cases[] = {
      {"\\adat\\x.dat", "/D:/Users/anna/", "/D:/adat/x.dat"},
      {"/adat/", "/C:/", "/C:/adat/"},
      {"\\adat", "/\\\\server\\share/x/", "/\\\\server\\share/adat"},
      {"\\", "/D:/Users/", "/"},                    // the top, where the drives are
      {"\\adat", "/", "/adat"},                     // typed at the top: no drive to take
      {"E:\\x", "/D:/Users/", "/E:/x"},             // a drive named is kept
      {"adat\\x.dat", "/D:/Users/", "adat/x.dat"},  // relative: the dialog joins it
  };
  for (const Case& c : cases) EXPECT_EQ(drivePathTyped(c.typed, c.within), c.program) << c.typed << " in " << c.within;
}

}  // namespace
