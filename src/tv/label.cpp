#include "tv/label.h"

#include "tv/palettes.h"

TLabel::TLabel(const TRect& bounds, std::string_view aText, TView* aLink) : TStaticText(bounds, aText), link(aLink) {
  options |= ofPreProcess | ofPostProcess;
}

TPalette TLabel::getPalette() const { return pal::kLabel; }

Boolean TLabel::light() const { return link && link->focused(); }

void TLabel::draw() {
  TAttrPair color = light() ? getColor(0x0402) : getColor(0x0301);
  TDrawBuffer b;
  b.moveChar(0, ' ', static_cast<uchar>(color & 0xFF), size.x);
  // The first column stays blank when there is room for it; a caption as wide as its
  // view starts at the edge so that none of it is cut off.
  int indent = cstrlen(text) < size.x ? 1 : 0;
  b.moveCStr(indent, text, color);
  writeLine(0, 0, size.x, 1, b);
}

void TLabel::focusLink(TEvent& event) {
  if (link && (link->options & ofSelectable) && !(link->state & sfDisabled)) link->focus();
  clearEvent(event);
}

void TLabel::handleEvent(TEvent& event) {
  TStaticText::handleEvent(event);
  if (event.what == evMouseDown) {
    focusLink(event);
  } else if (event.what == evKeyDown) {
    char c = hotKey(text);
    if (!c) return;
    uchar ch = event.keyDown.charCode();
    uchar upper = (ch >= 'a' && ch <= 'z') ? static_cast<uchar>(ch - 'a' + 'A') : ch;
    bool alt = event.keyDown.keyCode == getAltCode(c);
    bool plain = owner && owner->phase == Phase::PostProcess && ch && upper == static_cast<uchar>(c);
    if (alt || plain) focusLink(event);
  }
}

void TLabel::shutDown() {
  link = nullptr;
  TStaticText::shutDown();
}
