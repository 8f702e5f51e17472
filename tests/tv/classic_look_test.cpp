// Cells (characters and attributes) of the framework's standard views as users of the
// classic look know them: a message box's button, a button held down, the file dialog's
// buttons, information pane and grow corners. Each expected row was taken from a screen
// of the classic framework showing the same thing at the same place.
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/directory.h"
#include "tv/filedialog.h"
#include "tv/msgbox.h"
#include "tv_fixture.h"

using platform::HeadlessTerminal;

namespace {

// One expected run of cells: the text (UTF-8) from column x of row y, and its
// attributes as hex pairs, "XX*n" repeating one n times.
struct CellRun {
  int x, y;
  const char* text;
  const char* attrs;
};

std::vector<int> attrList(const std::string& attrs) {
  std::vector<int> out;
  size_t i = 0;
  while (i < attrs.size()) {
    if (attrs[i] == ' ') {
      ++i;
      continue;
    }
    int a = std::stoi(attrs.substr(i, 2), nullptr, 16);
    i += 2;
    int n = 1;
    if (i < attrs.size() && attrs[i] == '*') {
      size_t used = 0;
      n = std::stoi(attrs.substr(i + 1), &used);
      i += 1 + used;
    }
    out.insert(out.end(), static_cast<size_t>(n), a);
  }
  return out;
}

// The cells of the runs that the screen shows otherwise, one line each ("" when none).
std::string differences(const HeadlessTerminal& t, const std::vector<CellRun>& runs) {
  std::string out;
  for (const CellRun& r : runs) {
    std::string cp = platform::toCp(r.text);
    std::vector<int> attrs = attrList(r.attrs);
    EXPECT_EQ(attrs.size(), cp.size()) << r.text;
    for (size_t i = 0; i < cp.size() && i < attrs.size(); ++i) {
      int x = r.x + static_cast<int>(i);
      const platform::Cell& c = t.screen().at(x, r.y);
      if (c.ch != static_cast<uchar>(cp[i]) || c.attr != attrs[i]) {
        char line[80];
        std::snprintf(line, sizeof line, "%d,%d: want '%s' %02X, got '%s' %02X\n", x, r.y,
                      platform::cpToUtf8(cp.substr(i, 1)).c_str(), attrs[i],
                      platform::cpToUtf8(std::string(1, static_cast<char>(c.ch))).c_str(), c.attr);
        out += line;
      }
    }
  }
  return out;
}

}  // namespace

// The box's OK button (focused, so white on green with the hot key yellow): a blank of
// the shadow side, the face with the title centred, the ▄ beside it and the ▀ row under it.
// (Our boxes stand one row lower on the desktop than the classic ones; the columns agree.)
TEST_F(TvTest, MessageBoxButtonIsDrawnAsTheClassicOne) {
  then([&](HeadlessTerminal&) { messageBox("Could not find desktop file", mfError | mfOKButton); });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(
        differences(t, {{34, 14, "     OK   ▄ ", "7F 70 2F*4 2E 2F*3 70 7F"}, {34, 15, "   ▀▀▀▀▀▀▀▀ ", "7F 70*10 7F"}}),
        "")
        << t.dump();
    t.pushKey(kbEsc);
  });
  run();
}

namespace {

// The file dialog on a directory in memory, like the classic one's demonstration.
class ClassicFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::LocalTime t;
    t.year = 2026, t.month = 12, t.day = 22, t.hour = 10, t.minute = 13;
    files_.addFile("/home/user/demo/README.TXT", 8, t);
    files_.addFile("/home/user/demo/ZONE1.CFG", 20, t);
    files_.addDirectory("/home/user/demo/LOGS", t);
    app_ = std::make_unique<TApplication>(
        platform_, TProgInit{&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop});
  }
  void openDialog() {
    then([this](HeadlessTerminal&) {
      auto* d = new TFileDialog("*.*", "Open a File", "~N~ame", fdOpenButton, 0);
      dialog_ = d;
      TProgram::deskTop->execView(d);
      dialog_ = nullptr;
      TObject::destroy(d);
    });
  }
  void run() {
    try {
      app_->run();
    } catch (const platform::NoMoreInput&) {
    }
  }
  void then(HeadlessTerminal::Step s) { term_.then(std::move(s)); }

  HeadlessTerminal term_;
  platform::FakeClock clock_;
  platform::FakeFileSystem files_{"/home/user/demo"};
  TPlatform platform_{term_, clock_, files_};
  std::unique_ptr<TApplication> app_;
  TFileDialog* dialog_ = nullptr;
};

// Rows of the classic file dialog at 66x19 in the middle of the desktop.
const std::vector<CellRun> kOpenButton = {{55, 6, "▐↓▌    Open   ▄ ", "72 20 72 7F 70 2B*2 2E 2B*6 70 7F"},
                                          {58, 7, "   ▀▀▀▀▀▀▀▀▀ ", "7F 70*11 7F"}};
const std::vector<CellRun> kInfoPane = {
    {7, 19, "║ /home/user/demo/*.*", "7F 13*20"},
    {7, 20, "║ README.TXT               8               Dec 22,2026  10:13a   ║", "7F 13*64 7F"},
    {7, 21, "└─══════════════════════════════════════════════════════════════─┘", "7A 7A 7F*62 7A 7A"}};

}  // namespace

TEST_F(ClassicFileDialogTest, ButtonsInformationPaneAndGrowCornersAreTheClassicOnes) {
  openDialog();
  then([&](HeadlessTerminal& t) {
    std::vector<CellRun> runs = kOpenButton;
    runs.insert(runs.end(), kInfoPane.begin(), kInfoPane.end());
    runs.push_back({58, 9, "   Cancel  ▄ ", "7F 70 20*9 70 7F"});
    runs.push_back({58, 10, "   ▀▀▀▀▀▀▀▀▀ ", "7F 70*11 7F"});
    EXPECT_EQ(differences(t, runs), "") << t.dump();
    // Held down with the mouse: the face one column right, the shadow gone.
    t.pushMouse(platform::InputEvent::Kind::MouseDown, 62, 9, mbLeftButton);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(differences(t, {{58, 9, "    Cancel   ", "7F 70 70 20*9 7F"}, {58, 10, "             ", "7F 70*11 7F"}}),
              "")
        << t.dump();
    t.pushMouse(platform::InputEvent::Kind::MouseUp, 62, 9, 0);
  });
  run();
}

TEST_F(ClassicFileDialogTest, ADirectoryShowsItsWordInTheSizeColumn) {
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushKey(kbTab);  // into the list: README.TXT, ZONE1.CFG, LOGS/, ../
    t.pushKey(kbEnd);
    t.pushKey(kbUp);
  });
  then([&](HeadlessTerminal& t) {
    // Name from column 1 of the pane, the size's column 26 and the date's column 42.
    EXPECT_EQ(t.row(20, 8, 72), " LOGS/" + std::string(20, ' ') + "Directory" + std::string(7, ' ') +
                                    "Dec 22,2026  10:13a" + std::string(3, ' '))
        << t.dump();
    t.pushKey(kbEsc);
  });
  run();
}

// Dragging the bottom right corner makes the dialog larger: the list takes the room
// (its column divider moves with its width), the buttons stay at the right edge and the
// information pane at the bottom, the grow corners at the new corners.
TEST_F(ClassicFileDialogTest, GrowsFromItsCornerWithItsViewsLaidOutAgain) {
  using K = platform::InputEvent::Kind;
  openDialog();
  then([&](HeadlessTerminal& t) {
    t.pushMouse(K::MouseDown, 72, 21, mbLeftButton);
    t.pushMouse(K::MouseMove, 78, 22, mbLeftButton);
    t.pushMouse(K::MouseUp, 78, 22, 0);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->getBounds(), TRect(7, 2, 79, 22)) << t.dump();  // desktop coordinates
    EXPECT_EQ(differences(t, {{65, 6, "   Open   ▄", "70 2B*2 2E 2B*6 70"},
                              {7, 22, "└─", "7A 7A"},
                              {77, 22, "─┘", "7A 7A"},
                              {7, 20, "║ /home/user/demo/*.*", "7F 13*20"},
                              {10, 18, "◄", "13"},
                              {63, 18, "►", "13"}}),
              "")
        << t.dump();
    for (int y = 9; y <= 17; ++y) EXPECT_EQ(t.screen().at(37, y).ch, 0xB3) << "divider, row " << y;
    t.pushKey(kbEsc);
  });
  run();
}

// Ctrl+F5 works the dialogs too: the file dialog moves and grows (the list with it); a
// message box, which cannot grow, only moves.
TEST_F(ClassicFileDialogTest, CtrlF5MovesAndGrowsTheFileDialogAndMovesAMessageBox) {
  openDialog();
  then([&](HeadlessTerminal& t) {
    for (ushort k : {kbCtrlF5, kbLeft, kbUp}) t.pushKey(k);
    for (ushort k : {kbRight, kbRight, kbDown}) t.pushKey(k, kbLeftShift);
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    EXPECT_EQ(dialog_->getBounds(), TRect(6, 1, 74, 21)) << t.dump();
    EXPECT_EQ(dialog_->fileList->size, (TPoint{50, 9}));
    messageBox("Moved", mfError | mfOKButton);
  });
  TView* box = nullptr;
  TRect before;
  then([&](HeadlessTerminal& t) {
    box = TView::modalTop;
    before = box->getBounds();
    t.pushKey(kbCtrlF5);
    t.pushKey(kbDown);
    t.pushKey(kbRight, kbLeftShift);  // no growing
    t.pushKey(kbEnter);
  });
  then([&](HeadlessTerminal& t) {
    TRect moved = before;
    moved.move(0, 1);
    EXPECT_EQ(box->getBounds(), moved);
    t.pushKey(kbEsc);  // the box
    t.pushKey(kbEsc);  // the dialog
  });
  run();
}
