/*
 * Paints the desktop's backdrop and builds the group around it: the factory's view gets the full
 * extent and goes in first, and with its event mask at 0 it takes no events.
 */
#include "tv/desktop.h"

#include "tv/palettes.h"

TBackground::TBackground(const TRect& bounds, char aPattern) : TView(bounds), pattern(aPattern) { eventMask = 0; }

TPalette TBackground::getPalette() const { return pal::kBackground; }

void TBackground::draw() {
  TDrawBuffer b;
  b.moveChar(0, pattern, static_cast<uchar>(getColor(1)), size.x);
  writeLine(0, 0, size.x, size.y, b);
}

TDeskTop::TDeskTop(const TRect& bounds, TBackground* (*createBackground)(TRect)) : TGroup(bounds) {
  options |= ofSelectable;
  background = createBackground(getExtent());
  insert(background);
  markOwnViews();
}

TBackground* TDeskTop::initBackground(TRect r) { return new TBackground(r, '\xB0'); }
