// Every key and mouse action in the menu bar and its pull-down boxes, as a table of
// action sequences: which menu is open afterwards, which of its items is selected and
// which commands were given. Mouse positions come from the bar's own geometry.
#include <string>
#include <vector>

#include "tv_fixture.h"

using platform::HeadlessTerminal;
using K = platform::InputEvent::Kind;

namespace {

constexpr uchar kChosen = 0x20;  // an open title, a selected item

// File (three items, Open also on F2), Edit (one), Nothing (no items), Window (two).
enum Menu { File, Edit, Nothing, Window };
constexpr ushort cmOpen = 3101, cmChange = 3102, cmSave = 3103, cmCut = 3104, cmTile = 3105, cmCascade = 3106;
constexpr ushort cmThree = 3003;  // the fixture's status line, on F3

// The application, keeping the menu and status-line commands it is given.
class MenuApp : public TApplication {
 public:
  using TApplication::TApplication;
  void handleEvent(TEvent& event) override {
    ushort c = event.what == evCommand ? event.message.command : 0;
    if ((c >= cmOpen && c <= cmCascade) || c == cmThree) {
      commands.push_back(c);
      clearEvent(event);
      return;
    }
    TApplication::handleEvent(event);
  }
  std::vector<ushort> commands;
};

// One action: a key, or a left-button press, move with the button held, or release.
struct Action {
  enum What { Key, Press, Drag, Release } what;
  ushort key = 0;
  enum Where { Title, Item, BarEnd, Desk } where = Title;
  int menu = 0, item = 0;
};
Action key(ushort k) { return {Action::Key, k}; }
Action text(char c) { return {Action::Key, static_cast<ushort>(static_cast<uchar>(c))}; }
Action press(Action::Where w, int menu = 0, int item = 0) { return {Action::Press, 0, w, menu, item}; }
Action drag(Action::Where w, int menu = 0, int item = 0) { return {Action::Drag, 0, w, menu, item}; }
Action release(Action::Where w, int menu = 0, int item = 0) { return {Action::Release, 0, w, menu, item}; }

struct Case {
  const char* name;
  std::vector<Action> actions;
  int open;      // the menu open afterwards, -1 for none
  int selected;  // its selected item, -1 for none
  std::vector<ushort> commands;
};

class MenuKeysTest : public TvTest {
 protected:
  static TMenuBar* menuBar(TRect r) {
    r.b.y = r.a.y + 1;
    std::vector<TSubMenu> menus;
    menus.push_back(TSubMenu("~F~ile", 0) + makeMenuItem("~O~pen", cmOpen, kbF2, hcNoContext, "F2") +
                    makeMenuItem("~C~hange dir", cmChange, 0, hcNoContext, "") +
                    makeMenuItem("~S~ave", cmSave, 0, hcNoContext, ""));
    menus.push_back(TSubMenu("~E~dit", 0) + makeMenuItem("Cu~t~", cmCut, 0, hcNoContext, ""));
    menus.emplace_back("~N~othing", 0);
    menus.push_back(TSubMenu("~W~indow", 0) + makeMenuItem("~T~ile", cmTile, 0, hcNoContext, "") +
                    makeMenuItem("C~a~scade", cmCascade, 0, hcNoContext, ""));
    return new TMenuBar(r, std::move(menus));
  }
  void SetUp() override {
    app_ = std::make_unique<MenuApp>(platform_,
                                     TProgInit{&TvTest::statusLine, &MenuKeysTest::menuBar, &TProgram::initDeskTop});
  }
  MenuApp& app() { return static_cast<MenuApp&>(*app_); }
  static const TMenuBar& bar() { return *TProgram::menuBar; }

  static TPoint place(const Action& a) {
    switch (a.where) {
      case Action::Title: return {bar().titleX(a.menu) + 1, 0};
      case Action::Item: {
        TRect box = bar().boxBounds(a.menu);
        return {box.a.x + 3, box.a.y + 1 + a.item};
      }
      case Action::BarEnd: return {79, 0};
      case Action::Desk: break;
    }
    return {70, 20};
  }
  static void perform(HeadlessTerminal& t, const Action& a) {
    TPoint p = place(a);
    switch (a.what) {
      case Action::Key: t.pushKey(a.key); break;
      case Action::Press: t.pushMouse(K::MouseDown, p.x, p.y, mbLeftButton); break;
      case Action::Drag: t.pushMouse(K::MouseMove, p.x, p.y, mbLeftButton); break;
      case Action::Release: t.pushMouse(K::MouseUp, p.x, p.y, 0); break;
    }
  }
  // The menu whose title is drawn open, and the item of its box drawn selected.
  static int openMenu(HeadlessTerminal& t) {
    for (int m = 0; m < static_cast<int>(bar().menus().size()); ++m)
      if (t.screen().at(bar().titleX(m), 0).attr == kChosen) return m;
    return -1;
  }
  static int selectedItem(HeadlessTerminal& t, int menu) {
    TRect box = bar().boxBounds(menu);
    for (int y = box.a.y + 1; y < box.b.y - 1; ++y)
      if (t.screen().at(box.a.x + 2, y).attr == kChosen) return y - box.a.y - 1;
    return -1;
  }
};

}  // namespace

TEST_F(MenuKeysTest, EveryKeyAndMouseActionInTheBarAndItsBoxes) {
  const std::vector<Case> cases = {
      // The bar: only Alt with a title's letter, or a press on a title, opens a menu.
      {"Alt+F opens File on its first item", {key(kbAltF)}, File, 0, {}},
      {"Alt+W opens Window", {key(kbAltW)}, Window, 0, {}},
      {"Alt with no title's letter", {key(kbAltZ)}, -1, -1, {}},
      {"arrows, Home, End, Enter, Esc and letters with no menu open",
       {key(kbLeft), key(kbRight), key(kbDown), key(kbUp), key(kbHome), key(kbEnd), key(kbEnter), key(kbEsc),
        text('f')},
       -1,
       -1,
       {}},
      {"a press on a title opens it", {press(Action::Title, Edit)}, Edit, 0, {}},
      {"released on its title it stays open", {press(Action::Title, Edit), release(Action::Title, Edit)}, Edit, 0, {}},
      {"a press on the bar past the titles", {press(Action::BarEnd), release(Action::BarEnd)}, -1, -1, {}},
      // Up and Down move and wrap; Home and End go to the ends.
      {"Down", {key(kbAltF), key(kbDown)}, File, 1, {}},
      {"Down past the last wraps to the first", {key(kbAltF), key(kbDown), key(kbDown), key(kbDown)}, File, 0, {}},
      {"Up from the first wraps to the last", {key(kbAltF), key(kbUp)}, File, 2, {}},
      {"Up", {key(kbAltF), key(kbEnd), key(kbUp)}, File, 1, {}},
      {"End", {key(kbAltF), key(kbEnd)}, File, 2, {}},
      {"Home", {key(kbAltF), key(kbDown), key(kbDown), key(kbHome)}, File, 0, {}},
      // Left and Right open the neighbour menu, wrapping round the bar.
      {"Right", {key(kbAltF), key(kbDown), key(kbRight)}, Edit, 0, {}},
      {"Left", {key(kbAltE), key(kbLeft)}, File, 0, {}},
      {"Left from the first wraps to the last", {key(kbAltF), key(kbLeft)}, Window, 0, {}},
      {"Right from the last wraps to the first", {key(kbAltW), key(kbRight)}, File, 0, {}},
      {"Alt with another title's letter", {key(kbAltF), key(kbAltW)}, Window, 0, {}},
      {"Alt with the open title's letter", {key(kbAltF), key(kbDown), key(kbAltF)}, File, 1, {}},
      // Enter, Esc, hot letters and item keys.
      {"Enter gives the selected item's command", {key(kbAltF), key(kbDown), key(kbEnter)}, -1, -1, {cmChange}},
      {"Enter on the first item", {key(kbAltW), key(kbEnter)}, -1, -1, {cmTile}},
      {"Esc closes", {key(kbAltF), key(kbDown), key(kbEsc)}, -1, -1, {}},
      {"a hot letter", {key(kbAltF), text('s')}, -1, -1, {cmSave}},
      {"a hot letter in capitals", {key(kbAltW), text('A')}, -1, -1, {cmCascade}},
      {"a hot letter inside the name", {key(kbAltE), text('t')}, -1, -1, {cmCut}},
      {"a letter of no item", {key(kbAltF), text('x')}, File, 0, {}},
      {"an item's own key", {key(kbAltF), key(kbF2)}, -1, -1, {cmOpen}},
      {"a status-line key closes the box and takes effect", {key(kbAltF), key(kbF3)}, -1, -1, {cmThree}},
      // A menu without items: nothing to move to or choose, the bar still works.
      {"empty: Up, Down, Home, End and Enter",
       {key(kbAltN), key(kbUp), key(kbDown), key(kbHome), key(kbEnd), key(kbEnter)},
       Nothing,
       -1,
       {}},
      {"empty: a letter", {key(kbAltN), text('n')}, Nothing, -1, {}},
      {"empty: Right", {key(kbAltN), key(kbRight)}, Window, 0, {}},
      {"empty: Left", {key(kbAltN), key(kbLeft)}, Edit, 0, {}},
      {"empty: Esc", {key(kbAltN), key(kbEsc)}, -1, -1, {}},
      {"empty: reached with Right and left again",
       {key(kbAltE), key(kbRight), key(kbDown), key(kbRight), key(kbEnter)},
       -1,
       -1,
       {cmTile}},
      // The mouse in a box.
      {"press on a title, drag onto an item", {press(Action::Title, File), drag(Action::Item, File, 2)}, File, 2, {}},
      {"press on a title, drag onto an item, release there",
       {press(Action::Title, File), drag(Action::Item, File, 1), release(Action::Item, File, 1)},
       -1,
       -1,
       {cmChange}},
      {"click a title, then click an item",
       {press(Action::Title, Window), release(Action::Title, Window), press(Action::Item, Window, 1),
        release(Action::Item, Window, 1)},
       -1,
       -1,
       {cmCascade}},
      {"drag along the bar onto another title",
       {press(Action::Title, File), drag(Action::Title, Window)},
       Window,
       0,
       {}},
      {"drag onto another title and down onto its item, release",
       {press(Action::Title, File), drag(Action::Title, Edit), drag(Action::Item, Edit, 0),
        release(Action::Item, Edit, 0)},
       -1,
       -1,
       {cmCut}},
      {"with a menu open, a press on another title opens that one",
       {key(kbAltF), press(Action::Title, Window), release(Action::Title, Window)},
       Window,
       0,
       {}},
      {"with a menu open, a press on its own title closes it",
       {key(kbAltF), press(Action::Title, File), release(Action::Title, File)},
       -1,
       -1,
       {}},
      {"a press outside the box closes it", {key(kbAltF), press(Action::Desk), release(Action::Desk)}, -1, -1, {}},
      {"dragged off the box and released outside",
       {press(Action::Title, File), drag(Action::Item, File, 1), drag(Action::Desk), release(Action::Desk)},
       File,
       1,
       {}},
      {"empty: a press on its frame", {key(kbAltN), press(Action::Item, Nothing, 0)}, Nothing, -1, {}},
  };
  for (const Case& c : cases) {
    then([&](HeadlessTerminal& t) {
      app().commands.clear();
      for (const Action& a : c.actions) perform(t, a);
    });
    then([&](HeadlessTerminal& t) {
      SCOPED_TRACE(c.name);
      int open = openMenu(t);
      EXPECT_EQ(open, c.open) << t.dump();
      if (open >= 0) {
        EXPECT_EQ(selectedItem(t, open), c.selected) << t.dump();
      }
      EXPECT_EQ(app().commands, c.commands);
      // Back to a closed bar, the button up, for the next case.
      t.pushMouse(K::MouseUp, 70, 20, 0);
      if (open >= 0) t.pushKey(kbEsc);
    });
  }
  run();
  EXPECT_TRUE(term_.scriptDone());
}
