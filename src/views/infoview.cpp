/*
 * Paints a fixed 15-row template, then writes the eight setting bytes over its placeholders. The
 * bytes come from data1, and each is compared with the same index in data2 to choose the colour.
 * Both are copies taken by the constructor and update(), so an edit of stp shows only after the
 * next update(), and a repaint in between stays consistent.
 */
#include "views/infoview.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "settings/encoding.h"
#include "settings/store.h"

namespace {

// The panel's template, one row per line; '~' switches between the two attributes of
// the pair, so the frame and labels are dark grey and the placeholders black.
const char* const kTemplateUtf8[15] = {
    "~╔═══════Beállítások═══════╗~",         "~║  Nappali időtartomány:  ║~",
    "~║     ~hh~:~mm~  -  ~hh~:~mm~     ║~", "~║Bekapcsolási hőmérséklet:║~",
    "~║        ~xx~.~x~ C°          ║~",     "~║Kikapcsolási hőmérséklet:║~",
    "~║        ~xx~.~x~ C°          ║~",     "~╠═════════════════════════╣~",
    "~║   Éjjeli időtartomány:  ║~",         "~║     ~hh~:~mm~  -  ~hh~:~mm~     ║~",
    "~║Bekapcsolási hőmérséklet:║~",         "~║        ~xx~.~x~ C°          ║~",
    "~║Kikapcsolási hőmérséklet:║~",         "~║        ~xx~.~x~ C°          ║~",
    "~╚═════════════════════════╝~",
};

// The rows are static and filled once, so the returned pointer stays valid for the whole run.
const std::string* initText() {
  static const auto table = [] {
    static std::string rows[15];
    for (int i = 0; i < 15; ++i) rows[i] = platform::toCp(kTemplateUtf8[i]);
    return rows;
  }();
  return table;
}

constexpr TAttrPair kSame = 0x7870;     // equal to the reference: dark grey on light grey
constexpr TAttrPair kChanged = 0x5050;  // differs: black on magenta

// Indexes into data1 and data2, in the byte order of stp and stpm.
enum : int { kDayHour, kDayMin, kNightHour, kNightMin, kBe1, kKi1, kBe2, kKi2 };

}  // namespace

TInfoView::TInfoView(const TRect& r) : TView(r) {
  std::memcpy(data1, stp, 8);
  std::memcpy(data2, stpm, 8);
}

void TInfoView::update() {
  show();
  std::memcpy(data1, stp, 8);
  std::memcpy(data2, stpm, 8);
  drawView();
}

void TInfoView::draw() {
  const std::string* rows = initText();
  for (int i = 0; i < 15; ++i) {
    TDrawBuffer b;
    b.moveChar(0, ' ', 0x70, size.x);
    b.moveCStr(0, rows[i], kSame);
    writeLine(0, i, size.x, 1, b);
  }
  // The leading '~' selects the high byte of the pair: an equal value is 0x78, like the frame.
  // kChanged has 0x50 in both halves, so there the switch makes no difference.
  auto put = [&](const std::string& text, bool same, int col, int row, int width) {
    TDrawBuffer b;
    b.moveCStr(0, "~" + text + "~", same ? kSame : kChanged);
    writeLine(col, row, width, 1, b);
  };
  // A time is marked as a whole: a differing minute also colours the hour.
  auto time = [&](int h, int m, int col, int row) {
    bool same = data1[h] == data2[h] && data1[m] == data2[m];
    put(settings::timeText(data1[h], data1[m]), same, col, row, 5);
  };
  auto temp = [&](int k, int row) { put(settings::panelTemperatureText(data1[k]), data1[k] == data2[k], 9, row, 4); };
  // The day zone ends where the night zone starts and the reverse, so the four time bytes fill
  // both rows, swapped. A changed day start is therefore marked twice, at row 2 and at row 9.
  time(kDayHour, kDayMin, 6, 2);
  time(kNightHour, kNightMin, 16, 2);
  temp(kBe1, 4);
  temp(kKi1, 6);
  time(kNightHour, kNightMin, 6, 9);
  time(kDayHour, kDayMin, 16, 9);
  temp(kBe2, 11);
  temp(kKi2, 13);
}
