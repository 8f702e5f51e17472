/*
 * Checks which terminal names count as usable and how many colours each type or environment gives.
 * Terminfo entries, some built byte by byte and some compiled by the tic command, go into a
 * temporary directory; TERMINFO then points there while classifyTerminal and terminalColors look
 * the names up. A second test asks about well-known types and then sets TERM and NO_COLOR for
 * environmentColors. These variables belong to the whole process, so both tests copy the old
 * values first and put them back at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "common/temp_dir.h"
#include "platform/terminal_type.h"

using platform::classifyTerminal;
using platform::environmentColors;
using platform::terminalColors;
using platform::TerminalType;

namespace {

// Low byte first, as compiled terminfo stores its numbers; -1 becomes FF FF, which marks a
// capability as absent.
void le16(std::string& b, int v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A compiled terminfo entry with `strings` string capabilities, cup among them or not.
std::string entry(const std::string& names, bool cup, bool wideNumbers, int strings = 20) {
  std::string b;
  // The magic number decides how wide the numbers section is: 0432 means 16-bit numbers, 01036
  // means 32-bit ones. It has to agree with the four-byte or two-byte numbers appended below.
  le16(b, wideNumbers ? 01036 : 0432);
  le16(b, static_cast<int>(names.size() + 1));
  le16(b, 3);  // booleans: an odd count, so the numbers need the padding byte
  le16(b, 2);  // numbers
  le16(b, strings);
  le16(b, 4);  // string table
  b += names;
  b.push_back('\0');
  b += std::string(3, '\1');
  // Numbers start at an even offset. A 27-character name list gives 12 header bytes + 28 + 3 = 43,
  // so a byte is added; 22 characters give 38 and need none.
  if (b.size() % 2) b.push_back('\0');
  for (int i = 0; i < 2; ++i) b += wideNumbers ? std::string{'\x50', '\0', '\0', '\0'} : std::string{'\x50', '\0'};
  // cup is string capability 10, counted from 0. Its offset 0 points at the start of the string
  // table; the others are absent. With only 5 strings the list ends before cup, so the entry lacks
  // it whatever the flag says.
  for (int i = 0; i < strings; ++i) le16(b, i == 10 && cup ? 0 : -1);
  b += "\x1b[H";
  b.push_back('\0');
  return b;
}

// Entries as ncurses' own tic compiles them, beside the hand-made ones above.
constexpr const char* kTicEntries =
    "tic-vt|a terminal that places the cursor,\n"
    "\tcols#80, lines#24, colors#8, clear=\\E[H\\E[J, cup=\\E[%i%p1%d;%p2%dH,\n"
    "tic-many-colours|numbers beyond 16 bits,\n"
    "\tcolors#0x1000000, cols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,\n"
    "tic-hardcopy|a printing terminal,\n"
    "\thc, cols#132,\n"
    "tic-cancelled|tic-vt with cup and colours cancelled,\n"
    "\tcup@, colors@, use=tic-vt,\n";

TEST(TerminalType, NamesAndTerminfoEntries) {
  TempDir dir;
  dir.write("entries.src", kTicEntries);
  const std::string tic = "tic -x -o '" + dir.path + "' '" + (dir / "entries.src") + "' 2>&1";
  ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  // Terminfo looks in a subdirectory named after the first letter of the type, or after that
  // letter's hex code: "6e" stands for the n of "no-cup-hex-dir".
  auto install = [&](const std::string& sub, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir / sub);
    dir.write(sub + "/" + name, bytes);
  };
  install("v", "vt-like", entry("vt-like|a terminal with cup", true, false));
  install("w", "wide-vt", entry("wide-vt|32-bit numbers", true, true));
  install("h", "hardcopy", entry("hardcopy|a printing terminal", false, false));
  install("s", "short", entry("short|few strings", true, false, 5));
  install("6e", "no-cup-hex-dir", entry("no-cup-hex-dir", false, true));
  install("b", "broken", "not an entry");
  const char* saved = getenv("TERMINFO");
  std::string savedValue = saved ? saved : "";
  setenv("TERMINFO", dir.path.c_str(), 1);

  struct Case {
    const char* term;
    TerminalType type;
  };
  const Case cases[] = {
      {nullptr, TerminalType::Unnamed},
      {"", TerminalType::Unnamed},
      {"dumb", TerminalType::NoCursorAddressing},
      {"vt-like", TerminalType::Usable},
      {"wide-vt", TerminalType::Usable},
      {"hardcopy", TerminalType::NoCursorAddressing},
      {"short", TerminalType::NoCursorAddressing},
      {"no-cup-hex-dir", TerminalType::NoCursorAddressing},
      {"tic-vt", TerminalType::Usable},
      {"tic-many-colours", TerminalType::Usable},
      {"tic-hardcopy", TerminalType::NoCursorAddressing},
      {"tic-cancelled", TerminalType::NoCursorAddressing},
      // Not known, or not readable: taken to be a VT-style terminal.
      {"broken", TerminalType::Usable},
      {"no-such-terminal-type", TerminalType::Usable},
      {"../h/hardcopy", TerminalType::Usable},
  };
  // EXPECT rather than ASSERT: a mismatch must not leave the test before TERMINFO is restored.
  for (const Case& c : cases) EXPECT_EQ(classifyTerminal(c.term), c.type) << (c.term ? c.term : "(unset)");
  // 0x1000000 does not fit in 16 bits, so a right count shows that the 32-bit format is read.
  const std::pair<const char*, int> colours[] = {
      {"tic-vt", 8}, {"tic-many-colours", 0x1000000}, {"tic-hardcopy", 0}, {"tic-cancelled", 0}};
  for (const auto& [term, count] : colours) EXPECT_EQ(terminalColors(term), count) << term;

  if (saved)
    setenv("TERMINFO", savedValue.c_str(), 1);
  else
    unsetenv("TERMINFO");
}

}  // namespace

// Colours as the system's terminfo database gives them (its entries come with every
// Debian system); NO_COLOR, set and not empty, asks for none whatever the type.
TEST(TerminalType, ColoursOfTheTypeAndNoColor) {
  EXPECT_EQ(terminalColors("xterm-256color"), 256);
  EXPECT_EQ(terminalColors("xterm"), 8);
  EXPECT_EQ(terminalColors("xterm-mono"), 0);
  EXPECT_EQ(terminalColors("vt100"), 0);
  EXPECT_EQ(terminalColors("no-such-terminal-type"), 8);  // taken to be a colour one
  EXPECT_EQ(terminalColors("dumb"), 0);
  EXPECT_EQ(terminalColors(nullptr), 0);

  struct Env {
    const char* term;
    const char* noColor;  // null: unset
    int colors;
  };
  // An empty NO_COLOR counts as unset and leaves 256; "1" brings the same terminal down to 2,
  // while vt100 gives 0 by itself.
  const Env envs[] = {
      {"xterm-256color", nullptr, 256}, {"xterm-256color", "", 256}, {"xterm-256color", "1", 2}, {"vt100", nullptr, 0}};
  const char* savedTerm = getenv("TERM");
  const char* savedNo = getenv("NO_COLOR");
  // Copied into strings because the setenv calls below may invalidate what getenv returned.
  std::string term = savedTerm ? savedTerm : "", no = savedNo ? savedNo : "";
  for (const Env& e : envs) {
    setenv("TERM", e.term, 1);
    if (e.noColor)
      setenv("NO_COLOR", e.noColor, 1);
    else
      unsetenv("NO_COLOR");
    EXPECT_EQ(environmentColors(), e.colors) << e.term << " NO_COLOR=" << (e.noColor ? e.noColor : "(unset)");
  }
  savedTerm ? setenv("TERM", term.c_str(), 1) : unsetenv("TERM");
  savedNo ? setenv("NO_COLOR", no.c_str(), 1) : unsetenv("NO_COLOR");
}
