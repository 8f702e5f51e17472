#include <fnmatch.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tv/filedialog.h"
#include "tv/history.h"
#include "tv/msgbox.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;
namespace fs = std::filesystem;

namespace {

// The dialog is 66x19, centred in the 80x23 desktop: screen columns 7..72, rows 3..21.
constexpr int kLeft = 7, kTop = 3;
constexpr int kListX = kLeft + 3, kListY = kTop + 6;  // first cell of the list
constexpr int kInfoY = kTop + 16;                     // the two info lines

class FileDialogTest : public TvTest {
 protected:
  void SetUp() override {
    TvTest::SetUp();
    char tmpl[] = "/tmp/lumvera-fd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TvTest::TearDown();
  }

  void file(const std::string& name, const std::string& bytes = "x") const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  void directory(const std::string& name) const { fs::create_directories(dir_ / name); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string dirWithSlash() const { return dir_.string() + "/"; }

  // Queues a step that opens a dialog on dir_ and runs it; the steps after it answer it.
  void openDialog() {
    then([this](HeadlessTerminal&) {
      dialog_ = new TFileDialog("*.DAT", "File megnyit\xA0s", "~N~\x82v", fdOpenButton, 0);
      dialog_->changeDirectory(dir_.string());
      result_ = TProgram::deskTop->execView(dialog_);
      chosen_ = result_ == cmCancel ? std::string() : dialog_->getFileName();
      results_.push_back(result_);
      TObject::destroy(dialog_);
      dialog_ = nullptr;
    });
  }

  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (int i = 0; i < dialog_->fileList->range; ++i) out.push_back(dialog_->fileList->getText(i));
    return out;
  }

  fs::path dir_;
  TFileDialog* dialog_ = nullptr;
  ushort result_ = 0;
  std::vector<ushort> results_;  // of every dialog run so far
  std::string chosen_;
};

}  // namespace

TEST(WildcardMatch, CaseBlindWithStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.DAT", "md240919.dat", true},
      {"*.DAT", "A.DAT", true},
      {"*.DAT", "x.dat.bak", false},
      {"*.DAT", "dat", false},
      {"md??????.dat", "md240919.dat", true},
      {"md?.dat", "md12.dat", false},
      {"*.*", "noext", true},
      {"*", "anything", true},
      {"a*b*c", "aXXbYc", true},
      {"a*b*c", "aXXbY", false},
      {"", "", true},
      {"\x82*", "\x82t", true},  // non-ASCII bytes compare as they are
  };
  for (const Case& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The shell's verdict (C locale) for every pattern without '[' and every name.
TEST(WildcardMatch, AgreesWithFnmatch) {
  const char* const patterns[] = {"*.DAT",  "md??????.dat", "*x*", "?*.dat",  "*",     "a?c",
                                  "**.dat", "*?",           "",    "\\*.dat", "*.dat*"};
  const char* const names[] = {"*x.dat", "md240919.dat", ".dat", "x.DAT",     "*.dat",    "**",      "a*c",
                               "?x.dat", "\xC3\xA9.dat", "dat",  "x.dat.bak", "a\\b.dat", "\\x.dat", "",
                               "*",      "\xFF.DaT",     "abc",  "a.d.dat"};
  for (const char* pattern : patterns)
    for (const char* name : names)
      EXPECT_EQ(wildcardMatch(pattern, name), fnmatch(pattern, name, FNM_CASEFOLD | FNM_NOESCAPE) == 0)
          << "pattern '" << pattern << "' name '" << name << "'";
}

// Only what can be loaded is listed: a FIFO or a device would block the load or read
// The classic close icon in the top edge, the history arrow green on grey with its
// mark black on green.
TEST_F(FileDialogTest, CarriesTheCloseIconAndTheHistoryArrowInItsColours) {
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.row(kTop, kLeft, kLeft + 5), "\xC9\xCD[\xFE]") << t.dump();
    EXPECT_EQ(t.screen().at(kLeft + 3, kTop).attr, 0x7A);
    EXPECT_EQ(t.row(kTop + 3, kLeft + 48, kLeft + 51), "\xDE\x19\xDD");
    EXPECT_EQ(t.screen().at(kLeft + 48, kTop + 3).attr, 0x72);
    EXPECT_EQ(t.screen().at(kLeft + 49, kTop + 3).attr, 0x20);
    EXPECT_EQ(t.screen().at(kLeft + 50, kTop + 3).attr, 0x72);
    t.click(kLeft + 3, kTop);  // closes as Esc does
  });
  run();
  EXPECT_EQ(results_, std::vector<ushort>{cmCancel});
}

// the terminal, a socket cannot be read at all.
TEST_F(FileDialogTest, ListsOnlyRegularFilesAndDirectories) {
  file("a.dat");
  ASSERT_EQ(mkfifo(path("fifo.dat").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", path("device.dat"));
  fs::create_symlink(path("a.dat"), path("link.dat"));     // a link to a file is the file
  fs::create_symlink(path("none"), path("dangling.dat"));  // points nowhere
  directory("dir.dat");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = path("socket.dat");
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  socketPath.copy(addr.sun_path, socketPath.size());
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.dat", "link.dat", "dir.dat/", "../"}));
    t.pushKey(kbEsc);
  });
  run();
  close(sock);
}

// The '*' of the wildcard is no letter: a file with a '*' in its name is listed, and
// typed, that name is the file, not a new wildcard.
TEST_F(FileDialogTest, AStarInANameIsListedAndTypedOpensThatFile) {
  file("*x.dat");
  file("yx.dat");
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"*x.dat", "yx.dat", "../"}));
    t.pushText("*x.dat");
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(result_, cmFileOpen);
  EXPECT_EQ(chosen_, path("*x.dat"));
}

// Control characters, also spelt as overlong UTF-8, never reach the screen, nor a '/'
// that is none; each shown name typed back opens the file it shows.
TEST_F(FileDialogTest, ShownNamesCarryNoControlBytesAndTypedBackOpenTheirFile) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"l\xC0\x8A.dat", "l??.dat"},  // overlong line feed
      {"c\xC0\x83.dat", "c??.dat"},  // overlong centring byte 0x03
      {"s\xC0\xAF.dat", "s??.dat"},  // overlong '/'
      {"e\xE0\x80\x8A.dat", "e???.dat"}, {"n\n.dat", "n?.dat"},
      {"t\x03.dat", "t?.dat"},           {"g\xE2\x98\xBA.dat", "g?.dat"},  // U+263A, the glyph of byte 0x01
      {"d\x7F.dat", "d?.dat"},
  };
  for (const Case& c : cases) file(c.name);
  for (const Case& c : cases) {
    openDialog();
    then([&](HeadlessTerminal& t) {
      for (const std::string& shown : listed())
        for (char ch : shown) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << shown;
      EXPECT_NE(std::find(listed().begin(), listed().end(), c.shown), listed().end()) << c.shown;
      t.pushText(c.shown);
      t.pushKey(kbEnter);
    });
    then([&](HeadlessTerminal&) { EXPECT_EQ(chosen_, path(c.name)) << c.shown; });
  }
  run();
  EXPECT_EQ(results_, std::vector<ushort>(std::size(cases), cmFileOpen));
}

// A name the system refuses by its length is a bad name, told in the dialog.
TEST_F(FileDialogTest, ANameTooLongForTheSystemIsRefusedAsAnInvalidName) {
  MsgBoxText::errorText = "Hiba !";
  const std::string names[] = {std::string(300, 'n') + ".dat", std::string(5000, 'p')};
  openDialog();
  for (const std::string& name : names) {
    then([&](HeadlessTerminal& t) {
      t.pushText(name);
      t.pushKey(kbEnter);
    });
    then([&](HeadlessTerminal& t) {
      EXPECT_TRUE(t.find("Invalid file name")) << t.dump();
      t.pushKey(kbEnter);
    });
  }
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  run();
  EXPECT_EQ(result_, cmCancel);
}

TEST_F(FileDialogTest, ListsMatchingFilesWithoutRegardToCaseThenDirectoriesThenParent) {
  file("md240919.dat");
  file("B.DAT");
  file("a.dat");
  file("notes.txt");
  file(".hidden.dat");
  directory("sub");
  directory("Alpha");
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.dat", "B.DAT", "md240919.dat", "Alpha/", "sub/", "../"}));
    // Two columns of eight rows: "../", the sixth entry, is still in the first.
    EXPECT_EQ(t.row(kListY, kListX, kListX + 7), " a.dat ");
    EXPECT_EQ(t.row(kListY + 5, kListX, kListX + 4), " ../");
    EXPECT_EQ(t.screen().at(kListX + 24, kListY).ch, 0xB3);  // the column divider
    // The name line holds the wildcard; the info pane the directory with it.
    EXPECT_TRUE(t.find(" *.DAT")) << t.dump();
    EXPECT_NE(t.row(kInfoY).find(dirWithSlash() + "*.DAT"), std::string::npos) << t.dump();
    EXPECT_TRUE(t.find("File megnyit\xA0s"));
    EXPECT_TRUE(t.find("N\x82v")) << t.dump();
    t.pushKey(kbEsc);
  });
  run();
  EXPECT_EQ(result_, cmCancel);
}

TEST_F(FileDialogTest, ListKeysMoveTheFocusAndTheNameLineAndInfoPaneFollow) {
  for (int i = 0; i < 20; ++i)
    file(std::string("f") + static_cast<char>('a' + i) + ".dat", std::string(static_cast<size_t>(i), 'x'));
  openDialog();
  auto focusedName = [&] { return dialog_->fileList->focusedEntry()->name; };
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbTab);  // to the list
    t.pushKey(kbDown);
    t.pushKey(kbDown);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedName(), "fc.dat");
    EXPECT_TRUE(t.find(" fc.dat ")) << t.dump();
    EXPECT_EQ(dialog_->fileName->data, "fc.dat");
    EXPECT_NE(t.row(kInfoY + 1).find("fc.dat"), std::string::npos);
    EXPECT_NE(t.row(kInfoY + 1).find(" 2 "), std::string::npos) << t.row(kInfoY + 1);
    t.pushKey(kbRight);  // one column on: eight entries
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedName(), "fk.dat");
    t.pushKey(kbPgDn);  // a page of sixteen, clamped to the last entry
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedName(), "..");
    EXPECT_EQ(dialog_->fileList->topItem, 8);  // the list scrolls by whole columns
    EXPECT_NE(t.row(kInfoY + 1).find("Directory"), std::string::npos);
    EXPECT_EQ(dialog_->fileName->data, "../*.DAT");
    t.pushKey(kbHome);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedName(), "fa.dat");
    EXPECT_EQ(dialog_->fileList->topItem, 0);
    t.pushKey(kbEnd);
    t.pushKey(kbUp);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedName(), "ft.dat");
    t.pushText("f");  // a letter jumps to the next entry starting with it
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedName(), "fa.dat");
    t.pushKey(kbEsc);
  });
  run();
}

TEST_F(FileDialogTest, TheScrollBarMovesTheFocusByColumnsAndPages) {
  for (int i = 0; i < 30; ++i) file(std::string("f").append(std::to_string(100 + i)) + ".dat");
  openDialog();
  const int barY = kTop + 14, barLeft = kLeft + 3, barRight = kLeft + 50;
  auto focusedItem = [&] { return dialog_->fileList->focused; };
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(t.screen().at(barLeft, barY).ch, 0x11);      // ◄
    EXPECT_EQ(t.screen().at(barRight, barY).ch, 0x10);     // ►
    EXPECT_EQ(t.screen().at(barLeft + 1, barY).ch, 0xFE);  // the indicator at the start
    t.click(barRight, barY);                               // one column on
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedItem(), 8);
    t.click(barRight - 2, barY);  // the page area: sixteen on
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedItem(), 24);
    EXPECT_EQ(dialog_->fileList->topItem, 16);
    EXPECT_EQ(dialog_->fileName->data, "*.DAT");  // the name line kept the focus and its text
    // Dragging the indicator back to the start.
    int x = barLeft + 1;
    while (t.screen().at(x, barY).ch != 0xFE) ++x;
    t.pushMouse(platform::InputEvent::Kind::MouseDown, x, barY, mbLeftButton);
    t.pushMouse(platform::InputEvent::Kind::MouseMove, barLeft + 1, barY, mbLeftButton);
    t.pushMouse(platform::InputEvent::Kind::MouseUp, barLeft + 1, barY, 0);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(focusedItem(), 0);
    EXPECT_EQ(dialog_->fileList->topItem, 0);
    t.pushKey(kbEsc);
  });
  run();
}

TEST_F(FileDialogTest, EnterOnADirectoryEntersItAndOnParentComesBack) {
  file("top.dat");
  directory("sub");
  file("sub/inner.dat");
  file("sub/other.txt");
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbTab);
    t.pushKey(kbDown);  // sub/
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->directory, path("sub") + "/");
    EXPECT_EQ(listed(), (std::vector<std::string>{"inner.dat", "../"}));
    EXPECT_NE(t.row(kInfoY).find(path("sub") + "/*.DAT"), std::string::npos) << t.dump();
    // The list keeps the focus and the name line follows its first entry.
    EXPECT_EQ(TProgram::deskTop->current, dialog_);
    EXPECT_EQ(dialog_->current, dialog_->fileList);
    EXPECT_EQ(dialog_->fileName->data, "inner.dat");
    t.pushKey(kbDown);  // ../
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->directory, dirWithSlash());
    EXPECT_EQ(listed(), (std::vector<std::string>{"top.dat", "sub/", "../"}));
    t.pushKey(kbEnter);  // top.dat is focused again: Enter opens it
  });
  run();
  EXPECT_EQ(result_, cmFileOpen);
  EXPECT_EQ(chosen_, path("top.dat"));
}

TEST_F(FileDialogTest, TypedDirectoriesWildcardsAndNames) {
  file("a.dat");
  file("b.txt");
  directory("sub");
  file("sub/s.dat");
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushText("sub");  // replaces the selected wildcard
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->directory, path("sub") + "/");
    EXPECT_EQ(dialog_->fileName->data, "*.DAT");  // typed: the line shows the wildcard again
    EXPECT_EQ(dialog_->current, dialog_->fileName);
    t.pushText("../*.TXT");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->directory, dirWithSlash());
    EXPECT_EQ(dialog_->wildCard, "*.TXT");
    EXPECT_EQ(listed(), (std::vector<std::string>{"b.txt", "sub/", "../"}));
    EXPECT_NE(t.row(kInfoY).find(dirWithSlash() + "*.TXT"), std::string::npos);
    t.pushText(path("sub") + "/");  // an absolute directory
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->directory, path("sub") + "/");
    t.pushText("new.dat");  // a name not there yet is still a choice
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(result_, cmFileOpen);
  EXPECT_EQ(chosen_, path("sub/new.dat"));
}

TEST_F(FileDialogTest, ANameInAMissingDirectoryIsRefusedWithABox) {
  MsgBoxText::errorText = "Hiba !";
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushText("nodir/x.dat");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find("Invalid drive or directory")) << t.dump();
    EXPECT_TRUE(t.find("Hiba !"));
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_FALSE(t.find("Invalid drive or directory"));
    EXPECT_EQ(dialog_->directory, dirWithSlash());  // still open, nothing changed
    t.pushText("nodir/*.DAT");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find("Invalid drive or directory")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) { t.pushKey(kbEsc); });
  run();
  EXPECT_EQ(result_, cmCancel);
}

TEST_F(FileDialogTest, CancelByEscByTheButtonAndByItsMouseClick) {
  file("a.dat");
  struct Case {
    std::function<void(HeadlessTerminal&)> cancel;
  };
  const Case cases[] = {
      {[](HeadlessTerminal& t) { t.pushKey(kbEsc); }},
      {[](HeadlessTerminal& t) {  // Tab to the list, Open, Cancel; Enter presses the focused one
        t.pushKey(kbTab);
        t.pushKey(kbTab);
        t.pushKey(kbTab);
        t.pushKey(kbEnter);
      }},
      {[](HeadlessTerminal& t) { t.click(kLeft + 57, kTop + 6); }},
  };
  for (const Case& c : cases) {
    openDialog();
    then(c.cancel);
  }
  run();
  EXPECT_EQ(results_, std::vector<ushort>(std::size(cases), cmCancel));
}

TEST_F(FileDialogTest, MouseClickFocusesAndDoubleClickOpens) {
  file("a.dat", "12345");
  file("b.dat", "1234567");
  openDialog();
  then([&](HeadlessTerminal& t) { t.click(kListX + 3, kListY + 1); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->current, dialog_->fileList);
    EXPECT_EQ(dialog_->fileList->focusedEntry()->name, "b.dat");
    EXPECT_NE(t.row(kInfoY + 1).find(" 7 "), std::string::npos) << t.row(kInfoY + 1);
    t.pushMouse(platform::InputEvent::Kind::MouseDown, kListX + 3, kListY, mbLeftButton, true);
    t.pushMouse(platform::InputEvent::Kind::MouseUp, kListX + 3, kListY, 0);
  });
  run();
  EXPECT_EQ(result_, cmFileOpen);
  EXPECT_EQ(chosen_, path("a.dat"));
}

TEST_F(FileDialogTest, NamesTheCodePageCannotShowAreShownWithStandInsAndOpenedByTheirBytes) {
  const std::string invalid = "\xFF\xFE.dat";      // not UTF-8 at all
  const std::string foreign = "\xE6\x97\xA5.dat";  // 日: UTF-8 outside the code page
  const std::string accented = "\xC3\xA9j.dat";    // éj: the code page has é
  file(invalid);
  file(foreign);
  file(accented);
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"?.dat", "??.dat", "\x82j.dat", "../"}));
    EXPECT_TRUE(t.find(" ??.dat ")) << t.dump();
    t.pushKey(kbTab);
    t.pushKey(kbDown);  // ??.dat
    t.pushKey(kbEnter);
  });
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(chosen_, path(invalid));
    t.pushKey(kbTab);
    t.pushKey(kbEnter);  // ?.dat
  });
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(chosen_, path(foreign));
    t.pushText("\x82j.dat");  // typed in the code page, opened by its UTF-8 name
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(chosen_, path(accented));
}

TEST_F(FileDialogTest, AnUnreadableOrVanishedDirectoryListsNothingButTheWayUp) {
  directory("gone");
  file("gone/a.dat");
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushText("gone");
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.dat", "../"}));
    fs::remove_all(dir_ / "gone");
    dialog_->changeDirectory(path("gone"));  // re-read what is no longer there
    EXPECT_EQ(listed(), (std::vector<std::string>{"../"}));
    // Not readable (root reads it all the same: then it only must not fail).
    fs::create_directories(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::none);
    dialog_->changeDirectory(path("locked"));
    if (getuid() != 0) {
      EXPECT_EQ(listed(), (std::vector<std::string>{"../"}));
    }
    t.pushKey(kbEsc);
  });
  run();
  EXPECT_EQ(result_, cmCancel);
}

TEST_F(FileDialogTest, AnOpenedNameIsOfferedByTheHistoryArrowNextTime) {
  file("first.dat");
  file("second.dat");
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushText("second.dat");
    t.pushKey(kbEnter);
  });
  openDialog();
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(chosen_, path("second.dat"));
    EXPECT_EQ(THistory::lines(0).front(), "second.dat");
    t.pushKey(kbDown);  // drops the history down from the name line
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_TRUE(t.find(" second.dat")) << t.dump();
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->fileName->data, "second.dat");
    t.click(kLeft + 49, kTop + 3);  // the arrow itself
  });
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbEsc);  // closes the drop-down only
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->fileName->data, "second.dat");
    t.pushKey(kbEnter);
  });
  run();
  EXPECT_EQ(chosen_, path("second.dat"));
}
