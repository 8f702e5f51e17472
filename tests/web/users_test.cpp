// Users of the web part: the file's lines, the passwd command that writes them, and
// the yescrypt hashes they hold instead of any password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "common/temp_dir.h"
#include "web/passwd.h"
#include "web/users.h"

namespace {

struct PasswdRun {
  // 0 when the file was written, 1 when no usable password came in, 2 when the arguments cannot be
  // carried out.
  int code;
  std::string err;
};

// passwdMain with `input` as a pipe's contents on standard input.
PasswdRun passwd(const std::vector<std::string>& args, const std::string& input) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  // fmemopen may refuse a size of zero; /dev/null gives the same end of file at once.
  if (input.empty()) in = std::fopen("/dev/null", "r");
  char* errText = nullptr;
  size_t errSize = 0;
  std::FILE* err = open_memstream(&errText, &errSize);
  std::FILE* out = std::fopen("/dev/null", "w");
  const int code = web::passwdMain(args, in, out, err);
  std::fclose(in);
  std::fclose(out);
  // The stream sets errText and errSize only when flushed or closed, so this has to come before
  // errText is read.
  std::fclose(err);
  PasswdRun r{code, errText ? errText : ""};
  // The buffer belongs to the caller once the stream is closed, and r already holds its own copy.
  std::free(errText);
  return r;
}

TEST(Passwd, StoresOnlyHashesInAPrivateFileAndChangesRolesAndUsers) {
  TempDir dir;
  const std::string file = dir / "users";
  ASSERT_EQ(passwd({"--file", file, "anna", "--role", "admin"}, "titok-Anna1\n").code, 0);
  ASSERT_EQ(passwd({"--file", file, "bela"}, "Bela-jelszava\n").code, 0);
  const std::string text = dir.read("users");
  EXPECT_EQ(text.find("titok-Anna1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bela-jelszava"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 0137 covers the bits beyond 0640: execute for the owner, write and execute for the group,
  // everything for others.
  EXPECT_EQ(st.st_mode & 0137, 0u) << std::oct << st.st_mode;

  web::UsersResult users = web::loadUsers(file);
  ASSERT_TRUE(users.users) << users.error;
  ASSERT_EQ(users.users->size(), 2u);
  // Refers into users and is good only until users is loaded again; the checks after that index
  // the new list.
  const web::User& anna = (*users.users)[0];
  EXPECT_EQ(anna.role, web::Role::Admin);
  // rfind with position 0 tests the beginning of the string; $y$ marks a yescrypt hash.
  EXPECT_EQ(anna.hash.rfind("$y$", 0), 0u) << anna.hash;
  EXPECT_TRUE(web::passwordMatches("titok-Anna1", anna.hash));
  EXPECT_FALSE(web::passwordMatches("titok-anna1", anna.hash));
  // bela was added without --role, which makes a new user a viewer.
  EXPECT_EQ((*users.users)[1].role, web::Role::Viewer);

  // A new password keeps the role; a role alone is changed with a new password too.
  ASSERT_EQ(passwd({"--file", file, "anna"}, "masik-jelszo\n").code, 0);
  users = web::loadUsers(file);
  // No --role this time either, but an existing user keeps the old role and does not fall back to
  // viewer.
  EXPECT_EQ((*users.users)[0].role, web::Role::Admin);
  EXPECT_TRUE(web::passwordMatches("masik-jelszo", (*users.users)[0].hash));
  EXPECT_FALSE(web::passwordMatches("titok-Anna1", (*users.users)[0].hash));

  // Deleting asks for no password, so the empty input does no harm here.
  ASSERT_EQ(passwd({"--file", file, "bela", "--delete"}, "").code, 0);
  users = web::loadUsers(file);
  ASSERT_EQ(users.users->size(), 1u);
  EXPECT_EQ((*users.users)[0].name, "anna");
}

TEST(Passwd, RefusesWhatItCannotStore) {
  TempDir dir;
  const std::string file = dir / "users";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    // Tells a password that is missing or empty (1) from arguments that are refused (2). A colon
    // in a name is refused because it separates the fields of a line.
    int code;
  };
  const Case cases[] = {
      {{"--file", file, "anna"}, "", 1},                       // no password at all
      {{"--file", file, "anna"}, "\n", 1},                     // an empty one
      {{"--file", file, "anna", "--role", "root"}, "x\n", 2},  // no such role
      {{"--file", file, "an na"}, "x\n", 2},                   // a name the file cannot hold
      {{"--file", file, "an:na"}, "x\n", 2},
      {{"--file", file}, "x\n", 2},                     // no user
      {{"anna"}, "x\n", 2},                             // no file
      {{"--file", file, "nobody", "--delete"}, "", 2},  // nobody to delete
  };
  for (const Case& c : cases) {
    const PasswdRun r = passwd(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
  }
  // No file existed before the loop, so a refused call must not leave even an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Passwd, TightensALooserFile) {
  TempDir dir;
  const std::string file = dir / "users";
  dir.write("users", "");
  // Set explicitly, since the umask may have narrowed the mode the file was created with.
  chmod(file.c_str(), 0666);
  ASSERT_EQ(passwd({"--file", file, "anna"}, "jelszo\n").code, 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // All nine bits are compared: an existing file ends up with exactly 0640, whatever it had
  // before.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << std::oct << st.st_mode;
}

TEST(UsersFile, NamesTheLineOfEachFault) {
  // Made up, with only the form of a hash; parsing has no password to try it with.
  const std::string hash = "$y$j9T$abc$def";
  struct Case {
    std::string text;
    std::string error;  // "" : accepted
  };
  const Case cases[] = {
      {"# comment\n\nanna:admin:" + hash + "\nbela:viewer:" + hash + "\n", ""},
      {"anna:admin:" + hash + "\r\n", ""},
      {"anna:admin\n", "users:1: "},
      {"\nanna:root:" + hash + "\n", "users:2: anna: a szerep"},
      {"anna:admin:secret\n", "users:1: anna: nem jelszókivonat"},
      {"anna:admin:" + hash + "\nanna:viewer:" + hash + "\n", "users:2: anna: kétszer"},
      {":admin:" + hash + "\n", "users:1: érvénytelen"},
  };
  for (const Case& c : cases) {
    web::UsersResult r = web::parseUsers(c.text, "users");
    if (c.error.empty()) {
      EXPECT_TRUE(r.users) << c.text << r.error;
    } else {
      EXPECT_FALSE(r.users) << c.text;
      // Only the beginning is fixed: the name given, the line and, where the case has them, the
      // user and the fault.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
  }
}

TEST(UsersFile, AnUnreadableFileIsNamedWithTheReason) {
  TempDir dir;
  web::UsersResult r = web::loadUsers(dir / "users");
  EXPECT_FALSE(r.users);
  // Compared whole. There is no line to name, so the path is followed directly by the reason.
  EXPECT_EQ(r.error, dir / "users" + ": nincs ilyen fájl vagy könyvtár");
}

}  // namespace
