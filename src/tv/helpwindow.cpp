#include "tv/helpwindow.h"

#include <algorithm>
#include <utility>

#include "tv/palettes.h"

namespace {

constexpr ushort kbAltF1 = 0x6800;  // back to the previous topic, as is usual in help

// The blanks that the topic layout breaks lines at or drops at a break.
bool isBreakBlank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A text byte as shown: the unbreakable blank and the other blanks as a space.
char shown(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == 0xFF || isBreakBlank(u) ? ' ' : c;
}

// Colours of the viewer's palette.
enum { cText = 1, cLink = 3, cChosenLink = 4 };  // 2, for headings, is not used yet

}  // namespace

// ---------------------------------------------------------------------------

THelpViewer::THelpViewer(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar, THelpFile helpFile,
                         int context)
    : TView(bounds), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar), file_(std::move(helpFile)) {
  options |= ofSelectable | ofFirstClick;
  eventMask |= evBroadcast;
  showTopic(context);
}

void THelpViewer::shutDown() {
  hScrollBar = nullptr;
  vScrollBar = nullptr;
  TView::shutDown();
}

TPalette THelpViewer::getPalette() const { return pal::kHelpViewer; }

void THelpViewer::showTopic(int context) {
  context_ = context;
  topic_ = file_.getTopic(context);
  layout_ = layoutHelpTopic(topic_, size.x);
  computeSegments();
  delta_ = {0, 0};
  // The first reference in sight is chosen, so that Enter follows it at once.
  selected_ = firstRefInSight();
  updateScrollBars();
  drawView();
}

void THelpViewer::switchToTopic(int context) {
  if (history_.size() >= kMaxHistory) history_.erase(history_.begin());
  history_.push_back({context_, delta_, selected_});
  showTopic(context);
}

bool THelpViewer::goBack() {
  if (history_.empty()) return false;
  Visit v = history_.back();
  history_.pop_back();
  showTopic(v.context);
  scrollTo(v.delta.x, v.delta.y);
  if (v.selected < static_cast<int>(segments_.size()) && refVisible(v.selected)) {
    selected_ = v.selected;
    drawView();
  }
  return true;
}

void THelpViewer::changeBounds(const TRect& bounds) {
  bool widthChanged = bounds.b.x - bounds.a.x != size.x;
  TView::changeBounds(bounds);
  if (widthChanged) {
    // The wrapped paragraphs follow the new width.
    int line = delta_.y;
    layout_ = layoutHelpTopic(topic_, size.x);
    computeSegments();
    if (selected_ >= static_cast<int>(segments_.size())) selected_ = -1;
    delta_ = {0, 0};
    scrollTo(0, line);
  } else {
    scrollTo(delta_.x, delta_.y);  // kept within the text at the new height
  }
  updateScrollBars();
}

// Where each reference shows. The layout gives where a reference starts; one that runs
// past the end of its line goes on at the first shown byte of the next line, the blanks
// of the break being dropped just as the layout drops them.
void THelpViewer::computeSegments() {
  segments_.assign(layout_.refs.size(), {});
  // The references the layout kept, with their texts, in its order.
  std::string text = topic_.text();
  std::vector<std::string> refTexts;
  for (const HelpCrossRef& r : topic_.refs) {
    if (r.offset < 1 || static_cast<size_t>(r.offset) > text.size()) continue;
    refTexts.push_back(text.substr(static_cast<size_t>(r.offset - 1), r.length));
  }
  const bool textsKnown = refTexts.size() == layout_.refs.size();
  const int lines = static_cast<int>(layout_.lines.size());
  auto lineLength = [&](int line) { return static_cast<int>(layout_.lines[static_cast<size_t>(line)].size()); };

  for (size_t i = 0; i < layout_.refs.size(); ++i) {
    const HelpRefPlace& place = layout_.refs[i];
    std::vector<Segment>& segs = segments_[i];
    if (!textsKnown || place.line >= lines) {
      segs.push_back({place.line, place.column, place.length});
      continue;
    }
    int line = place.line;
    int column = place.column;
    Segment seg{line, column, 0};
    for (char c : refTexts[i]) {
      if (column < lineLength(line)) {
        ++seg.length;
        ++column;
        continue;
      }
      if (isBreakBlank(static_cast<unsigned char>(c))) continue;
      // The next line with something shown, from its first shown byte.
      int next = line + 1;
      int start = 0;
      for (; next < lines; ++next) {
        const std::string& l = layout_.lines[static_cast<size_t>(next)];
        auto it = std::find_if(l.begin(), l.end(), [](char b) { return !isBreakBlank(static_cast<unsigned char>(b)); });
        if (it != l.end()) {
          start = static_cast<int>(it - l.begin());
          break;
        }
      }
      if (next >= lines) {
        ++seg.length;  // past the end of the text: shown as a blank
        ++column;
        continue;
      }
      if (seg.length > 0) segs.push_back(seg);
      line = next;
      column = start + 1;
      seg = {line, start, 1};
    }
    if (seg.length > 0 || segs.empty()) segs.push_back(seg);
  }
}

TPoint THelpViewer::limit() const {
  int widest = 0;
  for (const std::string& l : layout_.lines) widest = std::max(widest, static_cast<int>(l.size()));
  int lines = static_cast<int>(layout_.lines.size());
  return {std::max(widest - size.x, 0), std::max(lines - size.y, 0)};
}

void THelpViewer::updateScrollBars() {
  TPoint lim = limit();
  if (hScrollBar) hScrollBar->setParams(delta_.x, 0, lim.x, std::max(size.x - 1, 1), 1);
  if (vScrollBar) vScrollBar->setParams(delta_.y, 0, lim.y, std::max(size.y - 1, 1), 1);
}

void THelpViewer::scrollTo(int x, int y) {
  TPoint lim = limit();
  TPoint d{std::clamp(x, 0, lim.x), std::clamp(y, 0, lim.y)};
  if (d != delta_) {
    delta_ = d;
    drawView();
  }
  // Enter follows only what is drawn as chosen: a chosen reference scrolled out of
  // sight gives way to the first one in sight, and one scrolled into sight with none
  // chosen is chosen.
  if (!refVisible(selected_)) {
    const int inSight = firstRefInSight();
    if (inSight != selected_) {
      selected_ = inSight;
      drawView();
    }
  }
  updateScrollBars();
}

bool THelpViewer::refVisible(int ref) const {
  if (ref < 0 || ref >= static_cast<int>(segments_.size())) return false;
  for (const Segment& s : segments_[static_cast<size_t>(ref)])
    if (s.line >= delta_.y && s.line < delta_.y + size.y && s.column < delta_.x + size.x &&
        s.column + std::max(s.length, 1) > delta_.x)
      return true;
  return false;
}

int THelpViewer::firstRefInSight() const {
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i)
    if (refVisible(i)) return i;
  return -1;
}

void THelpViewer::makeVisible(int ref) {
  const Segment& s = segments_[static_cast<size_t>(ref)].front();
  int y = delta_.y;
  if (s.line < y) y = s.line;
  if (s.line >= y + size.y) y = s.line - size.y + 1;
  int x = delta_.x;
  if (s.column < x) x = s.column;
  if (s.column + s.length > x + size.x) x = std::min(s.column, s.column + s.length - size.x);
  selected_ = ref;
  scrollTo(x, y);
  drawView();
}

void THelpViewer::selectNextRef(bool backwards) {
  const int n = static_cast<int>(segments_.size());
  if (n == 0) return;
  int next;
  if (selected_ >= 0) {
    next = backwards ? (selected_ + n - 1) % n : (selected_ + 1) % n;
  } else {
    // Nothing chosen: the first (last) reference in sight, else the first after
    // (the last before) the shown lines, else wrap around.
    auto line = [&](int i) { return segments_[static_cast<size_t>(i)].front().line; };
    next = -1;
    for (int k = 0; k < n && next < 0; ++k) {
      int i = backwards ? n - 1 - k : k;
      if (refVisible(i)) next = i;
    }
    for (int k = 0; k < n && next < 0; ++k) {
      int i = backwards ? n - 1 - k : k;
      if (backwards ? line(i) < delta_.y : line(i) >= delta_.y + size.y) next = i;
    }
    if (next < 0) next = backwards ? n - 1 : 0;
  }
  makeVisible(next);
}

void THelpViewer::followSelected() {
  if (selected_ < 0 || selected_ >= static_cast<int>(layout_.refs.size())) return;
  switchToTopic(layout_.refs[static_cast<size_t>(selected_)].target);
}

int THelpViewer::refAt(TPoint local) const {
  if (local.x < 0 || local.y < 0 || local.x >= size.x || local.y >= size.y) return -1;
  int line = local.y + delta_.y;
  int column = local.x + delta_.x;
  for (size_t i = 0; i < segments_.size(); ++i)
    for (const Segment& s : segments_[i])
      if (s.line == line && column >= s.column && column < s.column + s.length) return static_cast<int>(i);
  return -1;
}

void THelpViewer::draw() {
  uchar normal = static_cast<uchar>(getColor(cText));
  uchar link = static_cast<uchar>(getColor(cLink));
  uchar chosen = static_cast<uchar>(getColor(cChosenLink));
  for (int y = 0; y < size.y; ++y) {
    const int line = delta_.y + y;
    TDrawBuffer b;
    b.moveChar(0, ' ', normal, size.x);
    if (line < static_cast<int>(layout_.lines.size())) {
      const std::string& text = layout_.lines[static_cast<size_t>(line)];
      for (int x = 0; x < size.x && delta_.x + x < static_cast<int>(text.size()); ++x)
        b.putChar(x, shown(text[static_cast<size_t>(delta_.x + x)]));
      for (size_t i = 0; i < segments_.size(); ++i) {
        uchar attr = static_cast<int>(i) == selected_ ? chosen : link;
        for (const Segment& s : segments_[i]) {
          if (s.line != line) continue;
          int from = std::max(s.column - delta_.x, 0);
          int to = std::min(s.column + s.length - delta_.x, size.x);
          for (int x = from; x < to; ++x) b.putAttribute(x, attr);
        }
      }
    }
    writeLine(0, y, size.x, 1, b);
  }
}

void THelpViewer::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  switch (event.what) {
    case evMouseDown: {
      // A reference is followed when the button is let go over the one it went down on.
      int ref = refAt(makeLocal(event.mouse.where));
      if (ref >= 0) {
        selected_ = ref;
        drawView();
      }
      TEvent e = event;
      while (mouseEvent(e, evMouseMove | evMouseAuto)) {
        // Only the place of the release counts.
      }
      if (ref >= 0 && refAt(makeLocal(e.mouse.where)) == ref) followSelected();
      clearEvent(event);
      break;
    }
    case evKeyDown: {
      const TPoint d = delta_;
      const int page = std::max(size.y - 1, 1);
      switch (event.keyDown.keyCode) {
        case kbTab: selectNextRef(false); break;
        case kbShiftTab: selectNextRef(true); break;
        case kbEnter: followSelected(); break;
        case kbBack:
        case kbAltF1: goBack(); break;
        case kbUp: scrollTo(d.x, d.y - 1); break;
        case kbDown: scrollTo(d.x, d.y + 1); break;
        case kbLeft: scrollTo(d.x - 1, d.y); break;
        case kbRight: scrollTo(d.x + 1, d.y); break;
        case kbPgUp: scrollTo(d.x, d.y - page); break;
        case kbPgDn: scrollTo(d.x, d.y + page); break;
        case kbHome:
        case kbCtrlHome:
        case kbCtrlPgUp: scrollTo(0, 0); break;
        case kbEnd:
        case kbCtrlEnd:
        case kbCtrlPgDn: scrollTo(0, limit().y); break;
        default: return;
      }
      clearEvent(event);
      break;
    }
    case evBroadcast: {
      if (event.message.command != cmScrollBarChanged) break;
      auto* bar = static_cast<TScrollBar*>(event.message.infoPtr);
      if (bar && bar == vScrollBar && bar->value != delta_.y) scrollTo(delta_.x, bar->value);
      if (bar && bar == hScrollBar && bar->value != delta_.x) scrollTo(bar->value, delta_.y);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------

THelpWindow::THelpWindow(THelpFile helpFile, ushort context) : TWindow(TRect(0, 0, 50, 18), "Help", 0) {
  options |= ofCentered;
  palette = wpCyanWindow;
  // The bars stand on the frame: the vertical one on its right edge, the horizontal
  // one on its bottom edge; the text has a blank column either side.
  // They stay there when the window changes size, and the text is wrapped anew.
  auto* v = new TScrollBar(TRect(size.x - 1, 1, size.x, size.y - 1));
  v->growMode = gfGrowLoX | gfGrowHiX | gfGrowHiY;
  auto* h = new TScrollBar(TRect(2, size.y - 1, size.x - 2, size.y));
  h->growMode = gfGrowLoY | gfGrowHiY | gfGrowHiX;
  insert(v);
  insert(h);
  TRect r = getExtent();
  r.grow(-2, -1);
  viewer = new THelpViewer(r, h, v, std::move(helpFile), context);
  viewer->growMode = gfGrowHiX | gfGrowHiY;
  insert(viewer);
}

TPalette THelpWindow::getPalette() const { return pal::kHelpWindow; }

void THelpWindow::handleEvent(TEvent& event) {
  TWindow::handleEvent(event);
  if (event.what == evKeyDown && event.keyDown.keyCode == kbEsc) {
    event.what = evCommand;
    event.message.command = cmCancel;
  }
  if (event.what == evCommand && (event.message.command == cmCancel || event.message.command == cmClose) &&
      (state & sfModal)) {
    endModal(cmCancel);
    clearEvent(event);
  }
}
