// The program's screens on terminals without UTF-8: every screen of a tour through the
// program goes through the output writer into a model of a terminal that maps the whole
// DEC line-graphics set, and must read back as the program drew it: in the C locale's
// ASCII, and in ISO-8859-2, which has every Hungarian letter of its own.
#include <filesystem>
#include <string>

#include "../platform/term_emulator.h"
#include "app_fixture.h"
#include "platform/output_writer.h"

using platform::HeadlessTerminal;

namespace {

// The letter an accented Hungarian letter is shown as without it.
char32_t baseLetter(char32_t u) {
  static constexpr struct {
    char32_t accented;
    char base;
  } kLetters[] = {{U'á', 'a'}, {U'é', 'e'}, {U'í', 'i'}, {U'ó', 'o'}, {U'ö', 'o'}, {U'ő', 'o'},
                  {U'ú', 'u'}, {U'ü', 'u'}, {U'ű', 'u'}, {U'Á', 'A'}, {U'É', 'E'}, {U'Í', 'I'},
                  {U'Ó', 'O'}, {U'Ö', 'O'}, {U'Ő', 'O'}, {U'Ú', 'U'}, {U'Ü', 'U'}, {U'Ű', 'U'}};
  for (const auto& l : kLetters)
    if (l.accented == u) return static_cast<char32_t>(l.base);
  return 0;
}

bool isBoxDrawing(char32_t u) { return u >= 0x2500 && u <= 0x257F; }

// The cells where the model does not show what the screen holds ("" when none): text
// exactly, accented letters exactly where the code set has them and else as their
// letter, lines as lines, and the colours.
std::string wrongCells(const testterm::Emulator& term, const platform::Screen& s, bool hungarianLetters) {
  std::string wrong;
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < platform::kScreenWidth; ++x) {
      const platform::Cell& want = s.at(x, y);
      char32_t w = platform::cpToUnicode(want.ch);
      char32_t got = term.at(x, y).ch;
      bool blank = w == U' ' || w == U'\u00A0';
      bool ok = blank                     ? got == U' '
                : (w >= 0x21 && w < 0x7F) ? got == w
                : baseLetter(w)           ? got == (hungarianLetters ? w : baseLetter(w))
                : isBoxDrawing(w)         ? isBoxDrawing(got)
                                          : got != 0;
      bool colours = blank ? (term.at(x, y).bg >= 0 && (term.pcAttr(x, y) >> 4) == (want.attr >> 4))
                           : term.pcAttr(x, y) == want.attr;
      if (!ok || !colours) {
        std::string line = "cell " + std::to_string(x) + "," + std::to_string(y) + ": want ";
        platform::appendUtf8(line, w);
        line += ", got ";
        platform::appendUtf8(line, got);
        wrong += line + "\n";
      }
    }
  return wrong;
}

class EightBitTerminalTest : public AppTest {
 protected:
  // Terminals in the code set, the one the updates go to set up like the backend's.
  void useCodeSet(const char* codeSet) {
    codeSet_ = codeSet;
    hungarianLetters_ = std::string(codeSet) == "ISO-8859-2";
    writer_ = platform::OutputWriter(codeSet);
    term_ = terminal();
  }
  testterm::Emulator terminal() const {
    testterm::Emulator t(80, 25);
    t.feed("\x1b[?7l");
    if (hungarianLetters_) t.useCodeSet(codeSet_);
    return t;
  }

  // A step that checks the screen as it is now, then queues the keys of the next one.
  void screen(const char* name, std::function<void(HeadlessTerminal&)> next) {
    then([this, name, next = std::move(next)](HeadlessTerminal& t) {
      const platform::Screen& s = t.screen();
      term_.feed(writer_.update(seen_ ? &last_ : nullptr, s));
      last_ = s;
      seen_ = true;
      ++checked_;
      EXPECT_EQ(wrongCells(term_, s, hungarianLetters_), "") << codeSet_ << ", " << name << "\n" << t.dump();
      // The same screen drawn in full, as after a resize.
      testterm::Emulator fresh = terminal();
      platform::OutputWriter full(codeSet_);
      fresh.feed(full.update(nullptr, s));
      EXPECT_EQ(wrongCells(fresh, s, hungarianLetters_), "") << codeSet_ << ", " << name << " (full redraw)";
      EXPECT_TRUE(term_.errors().empty() && fresh.errors().empty()) << name;
      next(t);
    });
  }

  // Plays the tour through the program, checking every screen on the way.
  void tour();

  const char* codeSet_ = "";
  bool hungarianLetters_ = false;
  platform::OutputWriter writer_;
  testterm::Emulator term_{80, 25};
  platform::Screen last_;
  bool seen_ = false;
  int checked_ = 0;
};

void EightBitTerminalTest::tour() {
  std::filesystem::copy_file(std::filesystem::path(LUMVERA_BINARY_DIR) / "HOMHELP.HLP", "HOMHELP.HLP");
  auto keys = [](std::initializer_list<uint16_t> ks) {
    std::vector<uint16_t> list(ks);
    return [list](HeadlessTerminal& t) {
      for (uint16_t k : list) t.pushKey(k);
    };
  };
  screen("about box", keys({kbEnter}));
  screen("start-up read failed", keys({kbEnter}));
  screen("panel and clock", keys({kbF3}));
  screen("control panel", keys({kbAltN}));
  screen("day zone", keys({kbEsc}));
  screen("control panel again", keys({kbAltJ}));
  screen("night zone", keys({kbEsc}));
  screen("control panel, night zone closed", keys({kbAltF}));
  screen("file operations", keys({kbAltI}));
  screen("settings saved", keys({kbEnter}));
  screen("control panel after saving", keys({kbAltF}));
  screen("file operations again", keys({kbAltO}));
  screen("load dialog", keys({kbEsc}));
  screen("load dialog closed", keys({kbEsc, kbEsc}));
  screen("panel", keys({kbF6}));
  screen("device dialog", keys({kbShiftTab, kbShiftTab, kbEnter}));
  screen("serial port configuration", keys({kbEsc}));
  screen("device dialog again", keys({kbEsc}));
  screen("panel, device closed", keys({kbF1}));
  screen("help", keys({kbEsc}));
  screen("panel, help closed", keys({kbAltA}));
  screen("Adatok menu", keys({kbRight}));
  screen("Mikrogep menu", keys({kbRight}));
  screen("Kilepes menu", keys({kbEsc}));
  screen("panel, menus closed", keys({kbF10}));
  screen("exit question", keys({kbEnter}));
  screen("save question", keys({kbEsc}));
  runApp();
  EXPECT_EQ(checked_, 27);
}

TEST_F(EightBitTerminalTest, EveryScreenReadsBackInTheCLocale) {
  useCodeSet("ANSI_X3.4-1968");
  tour();
}

TEST_F(EightBitTerminalTest, EveryScreenReadsBackInIso8859_2) {
  useCodeSet("ISO-8859-2");
  tour();
}

}  // namespace
