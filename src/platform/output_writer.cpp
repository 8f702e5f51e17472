#include "platform/output_writer.h"

#include <algorithm>
#include <array>

#include "platform/charset.h"
#include "platform/codepage.h"

namespace platform {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

using Glyph = OutputWriter::Glyph;

// Stand-ins for terminals without UTF-8: a letter of the DEC line-graphics set (dec)
// or a plain ASCII character.
struct Fallback {
  char32_t u;
  char c;
  bool dec;
};
// clang-format off
constexpr Fallback kFallbacks[] = {
    // Box drawing, double lines drawn single.
    {U'│', 'x', true}, {U'║', 'x', true}, {U'─', 'q', true}, {U'═', 'q', true},
    {U'┌', 'l', true}, {U'╔', 'l', true}, {U'╒', 'l', true}, {U'╓', 'l', true},
    {U'┐', 'k', true}, {U'╗', 'k', true}, {U'╕', 'k', true}, {U'╖', 'k', true},
    {U'└', 'm', true}, {U'╚', 'm', true}, {U'╘', 'm', true}, {U'╙', 'm', true},
    {U'┘', 'j', true}, {U'╝', 'j', true}, {U'╛', 'j', true}, {U'╜', 'j', true},
    {U'├', 't', true}, {U'╠', 't', true}, {U'╞', 't', true}, {U'╟', 't', true},
    {U'┤', 'u', true}, {U'╣', 'u', true}, {U'╡', 'u', true}, {U'╢', 'u', true},
    {U'┬', 'w', true}, {U'╦', 'w', true}, {U'╤', 'w', true}, {U'╥', 'w', true},
    {U'┴', 'v', true}, {U'╩', 'v', true}, {U'╧', 'v', true}, {U'╨', 'v', true},
    {U'┼', 'n', true}, {U'╬', 'n', true}, {U'╪', 'n', true}, {U'╫', 'n', true},
    // Shades and blocks.
    {U'░', 'a', true}, {U'▒', 'a', true}, {U'▓', 'a', true}, {U'█', 'a', true},
    {U'▀', 'o', true}, {U'▄', 's', true}, {U'▌', '|', false}, {U'▐', '|', false},
    {U'■', '#', false},
    // Symbols the DEC set has.
    {U'°', 'f', true}, {U'±', 'g', true}, {U'≤', 'y', true}, {U'≥', 'z', true},
    {U'π', '{', true}, {U'£', '}', true}, {U'·', '~', true}, {U'∙', '~', true},
    {U'♦', '`', true},
    // Accented letters lose their accents.
    {U'Ç', 'C', false}, {U'ü', 'u', false}, {U'é', 'e', false}, {U'â', 'a', false},
    {U'ä', 'a', false}, {U'à', 'a', false}, {U'å', 'a', false}, {U'ç', 'c', false},
    {U'ê', 'e', false}, {U'ë', 'e', false}, {U'è', 'e', false}, {U'ï', 'i', false},
    {U'î', 'i', false}, {U'ì', 'i', false}, {U'Ä', 'A', false}, {U'Á', 'A', false},
    {U'É', 'E', false}, {U'æ', 'a', false}, {U'Æ', 'A', false}, {U'ő', 'o', false},
    {U'ö', 'o', false}, {U'ò', 'o', false}, {U'ű', 'u', false}, {U'ù', 'u', false},
    {U'ÿ', 'y', false}, {U'Ö', 'O', false}, {U'Ü', 'U', false}, {U'á', 'a', false},
    {U'í', 'i', false}, {U'ó', 'o', false}, {U'ú', 'u', false}, {U'ñ', 'n', false},
    {U'Ñ', 'N', false}, {U'ª', 'a', false}, {U'º', 'o', false}, {U'ß', 's', false},
    {U'¢', 'c', false}, {U'¥', 'Y', false}, {U'ƒ', 'f', false}, {U'µ', 'u', false},
    // Other symbols.
    {U'¡', '!', false}, {U'¿', '?', false}, {U'«', '<', false}, {U'»', '>', false},
    {U'¬', '-', false}, {U'⌐', '-', false}, {U'÷', '/', false}, {U'≈', '~', false},
    {U'≡', '=', false}, {U'²', '2', false}, {U'ⁿ', 'n', false}, {U'√', 'v', false},
    {U'↑', '^', false}, {U'↓', 'v', false}, {U'→', '>', false}, {U'←', '<', false},
    {U'▲', '^', false}, {U'▼', 'v', false}, {U'►', '>', false}, {U'◄', '<', false},
    {U'↔', '-', false}, {U'↕', '|', false}, {U'↨', '|', false}, {U'•', '*', false},
    {U'○', 'o', false}, {U'◘', '#', false}, {U'◙', 'o', false}, {U'☼', '*', false},
    {U'‼', '!', false}, {U'▬', '-', false}, {U'∟', 'L', false}, {U'⌂', '^', false},
    {U'\u00A0', ' ', false},
};
// clang-format on

// The byte that shows u in an 8-bit code set, or -1 when the set lacks it.
int nativeByte(const std::optional<ByteCharset>& set, char32_t u) {
  int b = set ? set->byteFor(u) : -1;
  // Control bytes (C0, DEL, C1) would act rather than show.
  return b < 0x20 || (b >= 0x7F && b < 0xA0) ? -1 : b;
}

Glyph makeGlyph(unsigned char b, bool utf8, const std::optional<ByteCharset>& native) {
  Glyph g;
  char32_t u = cpToUnicode(b);
  g.blank = u == U' ' || u == U'\u00A0';
  if (utf8) {
    std::string s;
    appendUtf8(s, u);
    g.len = static_cast<uint8_t>(s.size());
    for (size_t i = 0; i < s.size(); ++i) g.bytes[i] = s[i];
    return g;
  }
  g.len = 1;
  if (g.blank) {
    g.bytes[0] = ' ';  // a blank in either set
    return g;
  }
  // Every character but a line-graphics one needs the ASCII set: terminals map more of
  // the DEC set than its letters (tmux, screen and the Linux console turn + , - . 0
  // into arrows and a block).
  g.charset = 0;
  if (u >= 0x20 && u < 0x7F) {
    g.bytes[0] = static_cast<char>(u);
    return g;
  }
  if (int nb = nativeByte(native, u); nb >= 0) {
    g.bytes[0] = static_cast<char>(nb);
    return g;
  }
  g.bytes[0] = '?';
  for (const Fallback& f : kFallbacks)
    if (f.u == u) {
      g.bytes[0] = f.c;
      if (f.dec) g.charset = 1;
      break;
    }
  return g;
}

// CSI n <final>; the count is left out when it is 1.
std::string csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s.push_back(final);
  return s;
}

std::string cup(int x, int y) {
  std::string s = "\x1b[";
  if (y > 0 || x > 0) s += std::to_string(y + 1);
  if (x > 0) {
    s += ';';
    s += std::to_string(x + 1);
  }
  s.push_back('H');
  return s;
}

// The SGR that changes the colours from attribute `from` (-1: unknown) to `to`; for a
// blank cell the foreground does not matter. newAttr gets the attribute then in force.
std::string sgr(int from, uint8_t to, bool blank, int* newAttr) {
  int fg = to & 0x0F, bg = to >> 4;
  bool fgNeeded = from < 0 || (!blank && (from & 0x0F) != fg);
  bool bgNeeded = from < 0 || (from >> 4) != bg;
  *newAttr = (bg << 4) | (fgNeeded ? fg : (from & 0x0F));
  if (!fgNeeded && !bgNeeded) return {};
  std::string s = "\x1b[";
  if (fgNeeded) s += std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
  if (fgNeeded && bgNeeded) s.push_back(';');
  if (bgNeeded) s += std::to_string(bg < 8 ? 40 + kAnsi[bg] : 100 + kAnsi[bg - 8]);
  s.push_back('m');
  return s;
}

}  // namespace

Rendition monochromeRendition(uint8_t attr) {
  Rendition r;
  r.reverse = ((attr >> 4) & 7) == 7;
  r.bold = (attr & 8) && (attr & 7);
  r.underline = (attr & 7) == 1;
  return r;
}

namespace {

// The one attribute that stands for a rendition on a terminal without colours.
uint8_t monochromeAttr(uint8_t attr) {
  Rendition r = monochromeRendition(attr);
  int fg = r.underline ? 1 : (r.reverse && !r.bold) ? 0 : 7;
  if (r.bold) fg |= 8;
  return static_cast<uint8_t>((r.reverse ? 0x70 : 0x00) | fg);
}

Screen monochromeScreen(const Screen& s) {
  Screen m = s;
  for (Cell& c : m.cells) c.attr = monochromeAttr(c.attr);
  return m;
}

}  // namespace

OutputWriter::OutputWriter(std::string_view codeSet, CursorShapes shapes, bool monochrome)
    : shapes_(shapes), monochrome_(monochrome) {
  bool utf8 = nameSaysUtf8(codeSet);
  const std::optional<ByteCharset> native = ByteCharset::forCodeSet(codeSet);
  for (int b = 0; b < 256; ++b)
    glyphs_[static_cast<size_t>(b)] = makeGlyph(static_cast<unsigned char>(b), utf8, native);
}

bool nameSaysUtf8(std::string_view name) {
  std::string folded;
  for (char c : name)
    if (c != '-' && c != '_') folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return folded.find("utf8") != std::string::npos;
}

void OutputWriter::setGeometry(int originX, int originY, int terminalColumns) {
  originX_ = originX;
  originY_ = originY;
  columns_ = terminalColumns;
}

int OutputWriter::rewriteCost(int x0, int x1, int y, const Screen& next) const {
  if (x0 < 0 || x1 > kScreenWidth || y < 0 || y >= kScreenHeight) return -1;
  const auto& table = glyphs_;
  int cost = 0;
  for (int x = x0; x < x1; ++x) {
    const Cell& c = next.at(x, y);
    const Glyph& g = table[c.ch];
    bool colourOk = c.attr == state_.attr || (g.blank && state_.attr >= 0 && (state_.attr >> 4) == (c.attr >> 4));
    if (!colourOk || (g.charset >= 0 && g.charset != state_.charset)) return -1;
    cost += g.len;
  }
  return cost;
}

void OutputWriter::moveTo(std::string& out, int tx, int ty, const Screen& next) const {
  if (state_.y == ty && state_.x == tx) return;
  std::string best = cup(tx, ty);
  auto consider = [&best](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  if (state_.y >= 0) {
    std::string vertical = state_.y == ty  ? std::string()
                           : ty > state_.y ? csi(ty - state_.y, 'B')
                                           : csi(state_.y - ty, 'A');
    if (state_.x >= 0) {
      int dx = tx - state_.x;
      std::string horizontal;
      if (dx > 0) {
        horizontal = csi(dx, 'C');
        // Writing the cells in between again can be shorter than skipping them.
        int sx = state_.x - originX_, sy = ty - originY_;
        int cost = vertical.empty() ? rewriteCost(sx, sx + dx, sy, next) : -1;
        if (cost >= 0 && static_cast<size_t>(cost) < horizontal.size()) {
          const auto& table = glyphs_;
          horizontal.clear();
          for (int x = sx; x < sx + dx; ++x) {
            const Glyph& g = table[next.at(x, sy).ch];
            horizontal.append(g.bytes, g.len);
          }
        }
      } else if (dx < 0) {
        horizontal = csi(-dx, 'D');
        if (static_cast<size_t>(-dx) <= horizontal.size()) horizontal.assign(static_cast<size_t>(-dx), '\b');
      }
      consider(vertical + horizontal);
    }
    consider("\r" + vertical + (tx > 0 ? csi(tx, 'C') : std::string()));
  }
  out += best;
}

void OutputWriter::setAttr(std::string& out, uint8_t attr, bool blank) {
  if (monochrome_) {
    // The screen holds the renditions' own attributes (see update).
    if (state_.attr == attr) return;
    Rendition r = monochromeRendition(attr);
    out += "\x1b[0";
    if (r.bold) out += ";1";
    if (r.underline) out += ";4";
    if (r.reverse) out += ";7";
    out += 'm';
    state_.attr = attr;
    return;
  }
  int newAttr = 0;
  out += sgr(state_.attr, attr, blank, &newAttr);
  state_.attr = newAttr;
}

void OutputWriter::putCell(std::string& out, int x, int y, const Screen& next) {
  const Cell& c = next.at(x, y);
  const Glyph& g = glyphs_[c.ch];
  int tx = originX_ + x, ty = originY_ + y;
  moveTo(out, tx, ty, next);
  state_.x = tx;
  state_.y = ty;
  setAttr(out, c.attr, g.blank);
  if (g.charset >= 0 && g.charset != state_.charset) {
    out += g.charset ? "\x1b(0" : "\x1b(B";
    state_.charset = g.charset;
  }
  out.append(g.bytes, g.len);
  // With autowrap off the cursor stays in the terminal's last column.
  if (tx + 1 < columns_) state_.x = tx + 1;
}

std::string OutputWriter::update(const Screen* previous, const Screen& next) {
  if (monochrome_) {
    // Cells that look alike without colours are alike.
    const Screen was = previous ? monochromeScreen(*previous) : Screen{};
    return updateCells(previous ? &was : nullptr, monochromeScreen(next));
  }
  return updateCells(previous, next);
}

std::string OutputWriter::updateCells(const Screen* previous, const Screen& next) {
  std::string out;
  if (!next.cursorVisible && state_.visible != 0) {
    out += "\x1b[?25l";  // before drawing, so that it does not run across the screen
    state_.visible = 0;
  }
  const State start = state_;
  const size_t bodyStart = out.size();
  const auto& table = glyphs_;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      if (previous) {
        const Cell& was = previous->at(x, y);
        const Cell& now = next.at(x, y);
        if (was == now) continue;
        // A blank that only changed its foreground looks the same.
        if (table[was.ch].blank && table[now.ch].blank && (was.attr >> 4) == (now.attr >> 4)) continue;
      }
      putCell(out, x, y, next);
    }
  if (!next.cursorVisible) return out;

  int tx = originX_ + std::clamp(next.cursorX, 0, kScreenWidth - 1);
  int ty = originY_ + std::clamp(next.cursorY, 0, kScreenHeight - 1);
  std::string back;
  moveTo(back, tx, ty, next);
  // The cursor was already in place: saving and restoring it around the cells (ESC 7 ..
  // ESC 8, which restores colours and character set too) may beat moving it back. The
  // colours then in force are counted, as the next update pays for them.
  bool saveRestore = false;
  if (start.visible == 1 && start.x == tx && start.y == ty && out.size() > bodyStart &&
      start.charset == state_.charset) {
    int ignored = 0;
    size_t colourCost = start.attr == state_.attr ? 0
                        : start.attr < 0          ? 8
                                         : sgr(start.attr, static_cast<uint8_t>(state_.attr), false, &ignored).size();
    saveRestore = 4 + colourCost < back.size();
  }
  if (saveRestore) {
    out.insert(bodyStart,
               "\x1b"
               "7");
    out +=
        "\x1b"
        "8";
    state_ = start;
  } else {
    out += back;
    state_.x = tx;
    state_.y = ty;
  }
  int block = next.cursorBlock ? 1 : 0;
  if (state_.block != block) {
    if (shapes_ == CursorShapes::Decscusr)
      out += block ? "\x1b[2 q" : "\x1b[4 q";
    else
      out += block ? "\x1b[?6c" : "\x1b[?2c";
    state_.block = block;
  }
  if (state_.visible != 1) {
    out += "\x1b[?25h";
    state_.visible = 1;
  }
  return out;
}

}  // namespace platform
