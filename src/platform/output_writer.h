// Turns screen frames into the bytes a terminal needs to show them. No I/O: the caller
// writes the result. It remembers what it last told the terminal (cursor, colours,
// character set) so that an update carries only the cells that changed, reached by the
// shortest cursor movement.
//
// The terminal is expected to have autowrap off (ESC [?7l): a character written in its
// last column leaves the cursor there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

class OutputWriter {
 public:
  enum class CursorShapes : uint8_t {
    Decscusr,      // ESC [ 2 SP q block, ESC [ 4 SP q underline
    LinuxConsole,  // ESC [ ? 6 c block, ESC [ ? 2 c underline
  };

  // codeSet is the terminal's character set as nl_langinfo(CODESET) names it. UTF-8
  // shows every code-page byte as its Unicode character. An 8-bit set that iconv knows
  // (ISO-8859-2, ...) shows what it has natively; what it lacks, and everything in any
  // other set (ANSI_X3.4-1968 of the C locale), becomes box drawing from the DEC
  // line-graphics set or a plain ASCII stand-in.
  // monochrome: the terminal shows no colours; attributes become reverse video, bold and
  // underline as monochromeRendition says.
  explicit OutputWriter(std::string_view codeSet = "UTF-8", CursorShapes shapes = CursorShapes::Decscusr,
                        bool monochrome = false);

  // How one code-page byte is sent.
  struct Glyph {
    char bytes[4] = {};
    uint8_t len = 0;
    int8_t charset = -1;  // 0 needs ASCII, 1 needs DEC line graphics, -1 a blank in both
    bool blank = false;   // shows only the background colour
  };

  // Where the screen's top-left cell lies in the terminal, and the terminal's width.
  void setGeometry(int originX, int originY, int terminalColumns);
  int originX() const { return originX_; }
  int originY() const { return originY_; }

  // Forgets what the terminal shows (after it was cleared or written by someone else):
  // the next update sets cursor, colours and character set explicitly.
  void reset() { state_ = State{}; }

  // The bytes that take the terminal from showing `previous` to showing `next`;
  // previous == nullptr redraws every cell. Empty when nothing changed.
  std::string update(const Screen* previous, const Screen& next);

 private:
  struct State {
    int x = -1;  // terminal column of the cursor, -1 unknown
    int y = -1;  // terminal row of the cursor, -1 unknown (then x is unknown too)
    int attr = -1;
    int charset = -1;  // 0 ASCII, 1 DEC line graphics, -1 unknown
    int visible = -1;
    int block = -1;
  };

  std::string updateCells(const Screen* previous, const Screen& next);
  void moveTo(std::string& out, int tx, int ty, const Screen& next) const;
  void setAttr(std::string& out, uint8_t attr, bool blank);
  void putCell(std::string& out, int x, int y, const Screen& next);
  // Bytes that rewrite screen cells [x0, x1) of row y as they are, or -1 when that
  // would need a colour or character-set change.
  int rewriteCost(int x0, int x1, int y, const Screen& next) const;

  std::array<Glyph, 256> glyphs_;
  CursorShapes shapes_;
  bool monochrome_ = false;
  int originX_ = 0;
  int originY_ = 0;
  int columns_ = kScreenWidth;
  State state_;
};

// How a terminal without colours shows a PC attribute, as monochrome displays did:
// reverse video on a light grey or white background, bold for a bright foreground
// (dark grey is not bright), underline for a blue one.
struct Rendition {
  bool reverse = false;
  bool bold = false;
  bool underline = false;
  bool operator==(const Rendition&) const = default;
};
Rendition monochromeRendition(uint8_t attr);

// True for a code set or locale name that says UTF-8 ("UTF-8", "en_US.utf8", ...).
bool nameSaysUtf8(std::string_view name);

}  // namespace platform
