// Replacing files by rename: what fails is reported with its reason, links are followed
// only where the kernel's protected-symlinks rule would follow them; and the error
// type's words for what goes wrong.
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/non_regular_files.h"
#include "common/temp_dir.h"

namespace {

using platform::Error;
using platform::ErrorCode;

constexpr uid_t kOtherUser = 12345, kThirdUser = 12346;

// Runs `body` in a child process under another user's ids; its exit status.
int asUser(uid_t uid, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A save whose every step but the rename succeeds: in a shared sticky directory the
// target belongs to someone else, so the caller may create and write a file beside it
// but may not replace it.
TEST(ReplaceFile, AFailedRenameIsAFailedSave) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  const std::string shared = dir / "shared", target = shared + "/hom.cfg";
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  dir.write("shared/hom.cfg", "old");
  ASSERT_EQ(chown(target.c_str(), kThirdUser, kThirdUser), 0);
  const int status = asUser(kOtherUser, [&] {
    return platform::writeFileAtomically(target, "new") == Error(ErrorCode::NoPermission, EPERM) ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "the refused rename was not reported as such";
  EXPECT_EQ(dir.read("shared/hom.cfg"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1) << "a temporary file was left";
}

// A link in a world-writable sticky directory (like /tmp) is followed only when it is
// the caller's own or the directory owner's; anywhere else links are followed.
TEST(ReplaceFile, LinksInSharedDirectoriesAreFollowedOnlyWhereTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to other users";
  struct Case {
    const char* what;
    mode_t dirMode;
    uid_t dirOwner, linkOwner;
    bool linkToDirectory;  // the link is a directory on the way, not the file itself
    bool followed;
  } cases[] = {
      {"another user's link in /tmp", 01777, 0, kOtherUser, false, false},
      {"another user's link to a directory in /tmp", 01777, 0, kOtherUser, true, false},
      {"the caller's own link in /tmp", 01777, 0, 0, false, true},
      {"the directory owner's link", 01777, kOtherUser, kOtherUser, false, true},
      {"a directory that is not sticky", 0777, 0, kOtherUser, false, true},
      {"a sticky directory only its owner writes", 01755, 0, kOtherUser, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string shared = dir / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(dir / "private");
    dir.write("private/md000101.dat", "root's file");
    const std::string link = shared + "/link";
    std::filesystem::create_symlink(c.linkToDirectory ? dir / "private" : dir / "private/md000101.dat", link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(chown(shared.c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
    const std::string path = c.linkToDirectory ? link + "/md000101.dat" : link;

    const Error e = platform::writeFileAtomically(path, "new");
    if (c.followed) {
      EXPECT_EQ(e, Error());
      EXPECT_EQ(dir.read("private/md000101.dat"), "new");
    } else {
      EXPECT_EQ(e.code, ErrorCode::UnsafeLink);
      EXPECT_EQ(dir.read("private/md000101.dat"), "root's file");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

TEST(ReplaceFile, PathsThroughLinksAndDotsReachTheirFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  std::filesystem::create_symlink("a/b", dir / "ab");
  std::filesystem::create_symlink("../b/x.dat", dir / "a/b/rel");  // relative to the link's directory
  for (const std::string& path : {dir / "ab/x.dat", dir / "a/./b/../b/x.dat", dir / "ab/rel"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::writeFileAtomically(path, path), Error());
    EXPECT_EQ(dir.read("a/b/x.dat"), path);
  }
  std::filesystem::create_symlink("loop", dir / "loop");
  EXPECT_EQ(platform::writeFileAtomically(dir / "loop", "x"), Error(ErrorCode::Failed, ELOOP));
  dir.write("file", "");
  EXPECT_EQ(platform::writeFileAtomically(dir / "file/x.dat", "x"), Error(ErrorCode::Missing, ENOTDIR));
}

TEST(FileErrors, SystemErrorsBecomeKinds) {
  const std::pair<int, ErrorCode> cases[] = {
      {0, ErrorCode::None},
      {ENOENT, ErrorCode::Missing},
      {ENOTDIR, ErrorCode::Missing},
      {EACCES, ErrorCode::NoPermission},
      {EPERM, ErrorCode::NoPermission},
      {EROFS, ErrorCode::NoPermission},
      {EISDIR, ErrorCode::NotRegularFile},
      {ENOSPC, ErrorCode::Failed},
  };
  for (const auto& [err, code] : cases) {
    const Error e = platform::fileError(err);
    EXPECT_EQ(e.code, code) << err;
    EXPECT_EQ(e.sysErrno, err);
  }
  EXPECT_EQ(platform::systemReason(EACCES), std::strerror(EACCES));
  EXPECT_EQ(platform::systemReason(0), "");
}

// Reading refuses what is no regular file, whatever the name; a file another user
// may not read says so rather than that it is missing.
TEST(ReadFile, FailuresKeepTheirReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  dir.write("big", std::string(11, 'x'));
  EXPECT_EQ(platform::readWholeFile(dir / "none", 10).error, Error(ErrorCode::Missing, ENOENT));
  EXPECT_EQ(platform::readWholeFile(dir / "sub", 10).error, ErrorCode::NotRegularFile);
  EXPECT_EQ(platform::readWholeFile(dir / "big", 10).error, ErrorCode::TooLarge);
  if (geteuid() == 0) {
    chmod(dir.path.c_str(), 0755);
    dir.write("secret", "x");
    chmod((dir / "secret").c_str(), 0600);
    EXPECT_EQ(
        asUser(kOtherUser,
               [&] {
                 return platform::readWholeFile(dir / "secret", 10).error == Error(ErrorCode::NoPermission, EACCES) ? 0
                                                                                                                    : 1;
               }),
        0);
  }
}

TEST(ShownText, ControlCharactersAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"md240919.dat", "md240919.dat"},
      {"árvíztűrő.dat", "árvíztűrő.dat"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[2J\x1b]0;x\x07", "\\e[2J\\e]0;x\\x07"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},  // the C1 control CSI, in UTF-8
      {"\x9b"
       "31m\xff",
       "\\x9b31m\\xff"},  // the same raw, and a byte no UTF-8 has
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(platform::shownText(text), shown) << shown;
}

}  // namespace

// A log is opened without waiting for anything: a FIFO nobody reads is an error at
// once, a terminal is refused; a FIFO with a reader and a plain file are logs.
TEST(AppendFile, OpensOnlyWhatCanBeALogAndNeverWaits) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  struct Case {
    std::string path;
    Error error;
  } cases[] = {
      {dir / "fifo", {ErrorCode::NoReader, ENXIO}},
      {ptsname(master), {ErrorCode::Terminal}},
      {dir / "missing/log", {ErrorCode::Missing, ENOENT}},
      {dir / "log", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(finishesWith([&] {
      Error e;
      const auto file = platform::AppendFile::open(c.path, e);
      return e == c.error && (file != nullptr) == !c.error;
    }));
  }
  close(master);

  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Error e;
  auto fifo = platform::AppendFile::open(dir / "fifo", e);
  ASSERT_NE(fifo, nullptr);
  EXPECT_EQ(fifo->append("line\n"), Error());
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_TRUE(fifo->isFile(dir / "fifo"));
  EXPECT_FALSE(fifo->isFile(dir / "log"));
  close(reader);

  auto full = platform::AppendFile::open("/dev/full", e);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->append("x"), Error(ErrorCode::Failed, ENOSPC));
}
