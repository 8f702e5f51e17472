/*
 * Turns the program's clock into two results at each poll: a line of text for the screen and
 * packed decimal bytes in the shared record idop. update() makes both, and repaints only when the
 * new text differs from the one last drawn. draw() reads nothing but curTime, so it can repaint at
 * any moment between polls; until the first poll it paints blanks.
 */
#include "views/clockview.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "settings/store.h"
#include "tv/program.h"

namespace {

const char* const kMonthsUtf8[12] = {"Január", "Február",   "Március",    "Április", "Május",    "Június",
                                     "Július", "Augusztus", "Szeptember", "Október", "November", "December"};
const char* const kDaysUtf8[7] = {"Vasárnap", "Hétfő", "Kedd", "Szerda", "Csütörtök", "Péntek", "Szombat"};

struct Names {
  std::string honap[12];
  std::string nap[7];
};

// Converted to the code page once, at the first call, and kept, because update() needs the names
// at each poll.
const Names& names() {
  static const Names n = [] {
    Names r;
    for (int i = 0; i < 12; ++i) r.honap[i] = platform::toCp(kMonthsUtf8[i]);
    for (int i = 0; i < 7; ++i) r.nap[i] = platform::toCp(kDaysUtf8[i]);
    return r;
  }();
  return n;
}

// Month 0 gives index -1, held at 0; month 13 gives 12, held at 11. A bad clock value thus can't
// read outside a name table.
int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

TClockView::TClockView(const TRect& r) : TView(r) {
  std::strcpy(lastTime, "        ");
  std::strcpy(curTime, "        ");
}

// Packs two decimal digits into one byte: 59 gives 5 * 16 + 9 = 0x59. This holds for 0 to 99 only,
// so the year is passed as century and remainder.
unsigned char TClockView::hex(unsigned char data) const {
  return static_cast<unsigned char>((data / 10) * 16 + data % 10);
}

void TClockView::update() {
  platform::LocalTime t = TProgram::application->clock().localTime();
  const Names& n = names();
  std::snprintf(curTime, sizeof curTime, "%04d.%s.%2d %s % 2d:%02d.%02d", t.year,
                n.honap[clampIndex(t.month - 1, 12)].c_str(), t.day, n.nap[clampIndex(t.weekday, 7)].c_str(), t.hour,
                t.minute, t.second);
  idop->perc = hex(static_cast<unsigned char>(t.minute));
  idop->ora = hex(static_cast<unsigned char>(t.hour));
  idop->nap = hex(static_cast<unsigned char>(t.day));
  idop->honap = hex(static_cast<unsigned char>(t.month));
  idop->evh = hex(static_cast<unsigned char>(t.year / 100));
  idop->evl = hex(static_cast<unsigned char>(t.year % 100));
  if (std::strcmp(lastTime, curTime) != 0) {
    drawView();
    std::strcpy(lastTime, curTime);
  }
}

void TClockView::draw() {
  uchar color = static_cast<uchar>(getColor(2));
  TDrawBuffer b;
  // The whole row is blanked first: the text ends at column 40, so a shorter one starts further
  // right and would leave old characters before it.
  b.moveChar(0, ' ', color, size.x);
  writeLine(0, 0, size.x, 1, b);
  b.moveChar(0, ' ', color, size.x);
  b.moveStr(0, curTime, color);
  writeLine(40 - static_cast<int>(std::strlen(curTime)), 0, size.x, 1, b);
}
