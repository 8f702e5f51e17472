/*
 * Keeps the tree of views that paints the screen and routes events. paintView walks down the tree,
 * puts a view's clip and screen origin into g_paint and calls its draw, whose writes then land in
 * the screen; a write outside a paint only requests a repaint. A group deletes its subviews when
 * it is destroyed, passes events on to them and keeps at most one of them current; the chain of
 * current views down from root is the focus. A handler marks an event as used by turning it into
 * evNothing. execView nests a modal loop, and modalTop names the view that endModal must reach.
 */
#include "tv/view.h"

#include <algorithm>
#include <cctype>

namespace {

// Where the view being painted draws: its clip and its origin, in screen coordinates.
struct PaintContext {
  // Null while no paint is under way; writeLine and TGroup::draw test this.
  platform::Screen* screen = nullptr;
  TRect clip;
  TPoint at;
};
PaintContext g_paint;

// The attribute mapColor returns when an index falls outside a palette.
constexpr uchar kErrorAttr = 0xCF;
constexpr uchar kShadowAttr = 0x08;

}  // namespace

TView* TView::root = nullptr;
bool TView::repaintRequested = true;
TView* TView::modalTop = nullptr;

// Rectangles that do not meet come out inverted: x 0..10 with 20..30 gives a.x 20 and b.x 10.
// paintView therefore tests isEmpty before drawing.
void TRect::intersect(const TRect& r) {
  a.x = std::max(a.x, r.a.x);
  a.y = std::max(a.y, r.a.y);
  b.x = std::min(b.x, r.b.x);
  b.y = std::min(b.y, r.b.y);
}

void TObject::destroy(TObject* o) {
  if (!o) return;
  // shutDown runs while the object is whole and still in the tree; the removal comes before the
  // delete, so derived destructors run with the view already detached.
  o->shutDown();
  if (auto* v = dynamic_cast<TView*>(o); v && v->owner) v->owner->remove(v);
  delete o;
}

TView::TView(const TRect& bounds) {
  origin = bounds.a;
  size = bounds.b - bounds.a;
}

TView::~TView() {
  // Covers a view deleted directly. After destroy, or from ~TGroup, owner is already null here.
  if (owner) owner->remove(this);
  if (modalTop == this) modalTop = nullptr;
}

void TView::draw() {
  TDrawBuffer b;
  b.moveChar(0, ' ', static_cast<uchar>(getColor(1)), size.x);
  writeLine(0, 0, size.x, size.y, b);
}

void TView::drawView() { repaintRequested = true; }

// A click on an unselected view selects it. Without ofFirstClick that click is used up, so an
// override that calls this first then sees evNothing.
void TView::handleEvent(TEvent& event) {
  if (event.what == evMouseDown) {
    if (!getState(sfSelected) && !getState(sfDisabled) && (options & ofSelectable)) {
      select();
      if (!(options & ofFirstClick)) clearEvent(event);
    }
  }
}

// An empty palette makes mapColor pass the index on to the owner unchanged.
TPalette TView::getPalette() const { return {}; }

// Translates the index through one palette after another, from this view up to the top of the
// tree. If entry 1 here holds 4, index 1 becomes 4, and the owner's entry 4 is looked up next.
uchar TView::mapColor(uchar index) const {
  int color = index;
  for (const TView* v = this; v; v = v->owner) {
    TPalette pal = v->getPalette();
    if (pal.empty()) continue;
    if (color == 0 || color > static_cast<int>(pal.size())) return kErrorAttr;
    // Palette entries count from 1, hence the - 1. The cast keeps bytes above 0x7F positive where
    // char is signed.
    color = static_cast<uchar>(pal[static_cast<size_t>(color - 1)]);
  }
  return static_cast<uchar>(color);
}

// 0x0201 maps index 1 into the low byte and index 2 into the high one. A zero high byte means no
// second colour and stays 0 instead of being looked up, which could give kErrorAttr.
TAttrPair TView::getColor(ushort color) const {
  ushort lo = mapColor(static_cast<uchar>(color & 0xFF));
  ushort hi = (color >> 8) ? mapColor(static_cast<uchar>(color >> 8)) : 0;
  return static_cast<TAttrPair>((hi << 8) | lo);
}

// Repeats the same buffer cells, from column 0 on, in each of the h rows.
void TView::writeLine(int x, int y, int w, int h, const TDrawBuffer& b) {
  // Nothing is stored outside a paint; the next repaint calls draw again, so what a view shows has
  // to come from its own fields.
  if (!g_paint.screen) {
    repaintRequested = true;
    return;
  }
  for (int row = 0; row < h; ++row) {
    int sy = g_paint.at.y + y + row;
    if (sy < g_paint.clip.a.y || sy >= g_paint.clip.b.y) continue;
    // The cap keeps b[col] within the buffer when a view is wider than it.
    for (int col = 0; col < w && col < TDrawBuffer::maxViewWidth; ++col) {
      int sx = g_paint.at.x + x + col;
      if (sx < g_paint.clip.a.x || sx >= g_paint.clip.b.x) continue;
      g_paint.screen->at(sx, sy) = b[col];
    }
  }
}

// color is a palette index, not an attribute; mapColor translates it here.
void TView::writeChar(int x, int y, char c, uchar color, int count) {
  TDrawBuffer b;
  b.moveChar(0, c, mapColor(color), count);
  writeLine(x, y, count, 1, b);
}

void TView::writeStr(int x, int y, std::string_view str, uchar color) {
  TDrawBuffer b;
  b.moveStr(0, str, mapColor(color));
  writeLine(x, y, static_cast<int>(str.size()), 1, b);
}

void TView::setState(ushort aState, Boolean enable) {
  ushort old = state;
  if (enable)
    state |= aState;
  else
    state &= static_cast<ushort>(~aState);
  // Setting bits that are already set costs no repaint.
  if (old != state) drawView();
  if ((aState & sfVisible) && !enable && owner && owner->current == this) {
    owner->current = nullptr;
    owner->selectNext(False);
  }
}

Boolean TView::getState(ushort aState) const {
  // Focus is worked out from the current chain and not read from state. For other masks all the
  // bits asked for must be set.
  if (aState == sfFocused) return focused();
  return (state & aState) == aState;
}

void TView::show() {
  if (!(state & sfVisible)) setState(sfVisible, True);
}

void TView::hide() {
  if (state & sfVisible) setState(sfVisible, False);
}

void TView::select() {
  if (!(options & ofSelectable) || !owner) return;
  // This changes the order of the owner's subviews_, so a loop there that can lead here must not
  // iterate the live list.
  if (options & ofTopSelect) makeFirst();
  owner->setCurrent(this);
}

void TView::makeFirst() {
  if (owner) owner->bringToFront(this);
}

// Climbs to the top, and each owner on the way must have the view below it as current. The last
// step rejects a tree that does not hang from root.
Boolean TView::focused() const {
  const TView* v = this;
  for (; v->owner; v = v->owner)
    if (v->owner->current != v) return False;
  return v == root;
}

Boolean TView::valid(ushort) { return True; }

// A plain view has no event loop, so execView on one returns at once.
ushort TView::execute() { return cmCancel; }

void TView::endModal(ushort command) {
  TGroup* top = topView();
  // The test against this stops endless recursion, since TGroup::endModal falls back to this
  // method.
  if (top && top != this) top->endModal(command);
}

ushort TView::getHelpCtx() {
  if (state & sfDragging) return hcDragging;
  return helpCtx;
}

void TView::setData(void*) {}
void TView::getData(void*) {}
ushort TView::dataSize() { return 0; }

// Climbs the owners until one overrides this; at the top of a tree without an override the event
// is evNothing.
void TView::getEvent(TEvent& event) {
  if (owner)
    owner->getEvent(event);
  else
    event.what = evNothing;
}

void TView::putEvent(TEvent& event) {
  if (owner) owner->putEvent(event);
}

void TView::clearEvent(TEvent& event) {
  event.what = evNothing;
  // message returns this pointer to tell its caller which view took the event.
  event.message.infoPtr = this;
}

Boolean TView::eventAvail() { return owner ? owner->eventAvail() : False; }

// Events of other kinds read while waiting are dropped.
Boolean TView::mouseEvent(TEvent& event, ushort mask) {
  do {
    getEvent(event);
  } while (!(event.what & (mask | evMouseUp)));
  return event.what != evMouseUp;
}

// For a view at (2,1) in a top view at (10,5), the point (0,0) becomes (12,6). makeLocal is the
// exact inverse.
TPoint TView::makeGlobal(TPoint p) const {
  for (const TView* v = this; v; v = v->owner) p = p + v->origin;
  return p;
}

TPoint TView::makeLocal(TPoint p) const {
  for (const TView* v = this; v; v = v->owner) p = p - v->origin;
  return p;
}

Boolean TView::mouseInView(TPoint mouse) const { return getExtent().contains(makeLocal(mouse)); }

Boolean TView::containsMouse(const TEvent& event) const {
  if (!(state & sfVisible) || !mouseInView(event.mouse.where)) return False;
  // The limits are in owner coordinates, so the mouse is converted with the owner's makeLocal. A
  // part that paintView cuts off takes no clicks either.
  std::optional<TRect> limits = paintLimits();
  return !limits || !owner || limits->contains(owner->makeLocal(event.mouse.where));
}

void TView::changeBounds(const TRect& bounds) {
  origin = bounds.a;
  size = bounds.b - bounds.a;
  drawView();
}

// With delta.x 5, gfGrowHiX alone stretches x 2..10 to 2..15; together with gfGrowLoX it shifts
// the view to 7..15.
TRect TView::calcBounds(TPoint delta) const {
  TRect r = getBounds();
  if (growMode & gfGrowLoX) r.a.x += delta.x;
  if (growMode & gfGrowHiX) r.b.x += delta.x;
  if (growMode & gfGrowLoY) r.a.y += delta.y;
  if (growMode & gfGrowHiY) r.b.y += delta.y;
  return r;
}

void TView::moveTo(int x, int y) { changeBounds(TRect(x, y, x + size.x, y + size.y)); }

void TView::setCursor(int x, int y) {
  cursor = {x, y};
  drawView();
}

TView* TView::nextView() const {
  if (!owner) return nullptr;
  const auto& subs = owner->subviews();
  auto it = std::find(subs.begin(), subs.end(), this);
  if (it == subs.end() || it + 1 == subs.end()) return nullptr;
  return *(it + 1);
}

TGroup* TView::topView() const { return dynamic_cast<TGroup*>(modalTop); }

// ---------------------------------------------------------------------------

TGroup::TGroup(const TRect& bounds) : TView(bounds) { eventMask = 0xFFFF; }

// Empties the list and clears each owner first, so that ~TView does not call remove on a group
// that is being destroyed.
TGroup::~TGroup() {
  std::vector<TView*> subs;
  subs.swap(subviews_);
  current = nullptr;
  for (TView* v : subs) {
    v->owner = nullptr;
    delete v;
  }
}

void TGroup::shutDown() {
  // Views may refer to each other; take them down before anything is freed.
  for (TView* v : subviews_) v->shutDown();
}

void TGroup::draw() {
  if (g_paint.screen) paintSubviews(*g_paint.screen, g_paint.clip, g_paint.at);
}

// Paints in list order, so later views cover earlier ones.
void TGroup::paintSubviews(platform::Screen& screen, const TRect& clip, TPoint at) {
  std::vector<TView*> subs = subviews_;
  for (TView* v : subs) paintView(v, screen, clip, at);
}

void paintView(TView* v, platform::Screen& screen, const TRect& ownerClip, TPoint ownerAt) {
  if (!(v->state & sfVisible)) return;
  TRect clip = ownerClip;
  if (std::optional<TRect> limits = v->paintLimits()) {
    // Limits come in owner coordinates, while clip is in screen coordinates.
    limits->move(ownerAt.x, ownerAt.y);
    clip.intersect(*limits);
  }
  TPoint at = ownerAt + v->origin;
  // r is only the visible part, while at stays the true origin and may lie outside the clip. With
  // x 8..20 and a clip ending at 15, r is 8..15 and column 0 is still drawn at 8.
  TRect r(at, at + v->size);
  r.intersect(clip);
  if (!r.isEmpty()) {
    PaintContext saved = g_paint;
    g_paint = {&screen, r, at};
    v->draw();
    // TGroup::draw passes g_paint.clip by reference, so without this restore the next sibling
    // would be clipped to this view.
    g_paint = saved;
  }
  // The shadow lies outside the view, so it is cut by clip and not by r, and only attributes
  // change. A 10 by 4 view at (5,3) shades columns 15 and 16 on rows 4 to 7, and columns 7 to 14
  // on row 7.
  if (v->state & sfShadow) {
    auto shade = [&](int x, int y) {
      if (clip.contains({x, y}) && x >= 0 && y >= 0 && x < platform::kScreenWidth && y < platform::kScreenHeight)
        screen.at(x, y).attr = kShadowAttr;
    };
    for (int y = at.y + 1; y <= at.y + v->size.y; ++y)
      for (int x = at.x + v->size.x; x < at.x + v->size.x + 2; ++x) shade(x, y);
    for (int x = at.x + 2; x < at.x + v->size.x; ++x) shade(x, at.y + v->size.y);
  }
}

void TGroup::forwardEvent(TView* p, TEvent& event) {
  // A refusal leaves the event untouched, so the caller can still offer it to another view.
  if (!p || !(p->eventMask & event.what) || (p->state & sfDisabled)) return;
  if (std::find(subviews_.begin(), subviews_.end(), p) == subviews_.end()) return;
  p->handleEvent(event);
}

void TGroup::handleEvent(TEvent& event) {
  // This may select the group and use up the click, in which case the subviews never see it.
  TView::handleEvent(event);
  if (event.what == evNothing) return;
  // A handler can reorder subviews_, for instance through select, so the loops walk a copy.
  std::vector<TView*> subs = subviews_;
  if (event.what & focusedEvents) {
    // phase stays readable during the calls, so a subview can tell in which of the three passes it
    // is being asked.
    phase = Phase::PreProcess;
    for (TView* v : subs) {
      if (event.what == evNothing) break;
      if (v->options & ofPreProcess) forwardEvent(v, event);
    }
    phase = Phase::Focused;
    if (event.what != evNothing) forwardEvent(current, event);
    phase = Phase::PostProcess;
    for (TView* v : subs) {
      if (event.what == evNothing) break;
      if (v->options & ofPostProcess) forwardEvent(v, event);
    }
    phase = Phase::Focused;
  } else if (event.what & positionalEvents) {
    phase = Phase::Focused;
    // Searches from the front. Only the topmost view under the mouse is offered the event, even if
    // it ignores it.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      if ((*it)->containsMouse(event)) {
        forwardEvent(*it, event);
        break;
      }
    }
  } else {
    phase = Phase::Focused;
    for (TView* v : subs) {
      if (event.what == evNothing) break;
      forwardEvent(v, event);
    }
  }
}

void TGroup::changeBounds(const TRect& bounds) {
  // Must be taken before TView::changeBounds overwrites size.
  const TPoint delta = (bounds.b - bounds.a) - size;
  TView::changeBounds(bounds);
  // A pure move needs no new layout, because subview origins are relative to this group.
  if (delta == TPoint{}) return;
  std::vector<TView*> subs = subviews_;
  for (TView* v : subs)
    if (v->growMode) v->changeBounds(v->calcBounds(delta));
}

void TGroup::insert(TView* p) {
  if (!p) return;
  if (p->owner) p->owner->remove(p);
  // A view 30 wide in a group 80 wide gets x = (80 - 30) / 2 = 25.
  if (p->options & ofCenterX) p->origin.x = (size.x - p->size.x) / 2;
  if (p->options & ofCenterY) p->origin.y = (size.y - p->size.y) / 2;
  subviews_.push_back(p);
  p->owner = this;
  // The first inserted control stays current if it can be selected; otherwise each
  // selectable view inserted becomes current in turn.
  if ((p->options & ofSelectable) && (p->state & sfVisible)) {
    // ownViews_ is 1 in a window once its frame is in, so index 1 is the first control.
    TView* firstView = subviews_[ownViews_ < subviews_.size() ? ownViews_ : 0];
    bool firstHolds = firstView != p && current == firstView;
    if (!firstHolds) setCurrent(p);
  }
  drawView();
}

void TGroup::bringToFront(TView* p) {
  // "First" in the classic sense: in front of all others, drawn on top.
  auto it = std::find(subviews_.begin(), subviews_.end(), p);
  if (it == subviews_.end() || it == subviews_.end() - 1) return;
  subviews_.erase(it);
  subviews_.push_back(p);
  drawView();
}

// Only unlinks p; deleting it is left to the caller.
void TGroup::remove(TView* p) {
  auto it = std::find(subviews_.begin(), subviews_.end(), p);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  p->owner = nullptr;
  // Changed directly and not through the virtual setState, because ~TView also comes here.
  p->state &= static_cast<ushort>(~sfSelected);
  if (current == p) {
    // Cleared first so that setCurrent does not call setState on the view that has left. The
    // search then starts from the front.
    current = nullptr;
    for (auto r = subviews_.rbegin(); r != subviews_.rend(); ++r)
      if (((*r)->options & ofSelectable) && ((*r)->state & sfVisible) && !((*r)->state & sfDisabled)) {
        setCurrent(*r);
        break;
      }
  }
  drawView();
}

void TGroup::setCurrent(TView* p) {
  if (current == p) return;
  TView* old = current;
  // Set before the setState calls, so focused() already gives the new answer inside them.
  current = p;
  if (old) old->setState(sfSelected, False);
  if (p) p->setState(sfSelected, True);
  drawView();
}

void TGroup::selectNext(Boolean backwards) {
  if (subviews_.empty()) return;
  auto n = static_cast<int>(subviews_.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (subviews_[static_cast<size_t>(i)] == current) start = i;
  // With no current view, the first step lands on index 0 going forward and on n - 1 going
  // backward.
  if (start < 0) start = backwards ? 0 : n - 1;
  for (int step = 1; step <= n; ++step) {
    // Wraps at both ends: with n 4 and start 1, three steps backward give (1 - 3 + 4) % 4 = 2.
    int i = backwards ? (start - step % n + n) % n : (start + step) % n;
    TView* v = subviews_[static_cast<size_t>(i)];
    if ((v->options & ofSelectable) && (v->state & sfVisible) && !(v->state & sfDisabled)) {
      v->select();
      return;
    }
  }
}

ushort TGroup::execView(TView* p) {
  if (!p) return cmCancel;
  // Whatever way the modal run ends, the group is left as it was before it.
  struct Restore {
    TGroup* group;
    TView* p;
    TGroup* saveOwner;
    TView* saveCurrent;
    TView* saveModal;
    ~Restore() {
      modalTop = saveModal;
      p->setState(sfModal, False);
      // A view that came without an owner is detached but not deleted, so the caller can still
      // read its data.
      if (!saveOwner) group->remove(p);
      const auto& subs = group->subviews();
      // The former current view may have gone during the run, so its pointer is looked up in the
      // list before it is used.
      if (saveCurrent && std::find(subs.begin(), subs.end(), saveCurrent) != subs.end()) group->setCurrent(saveCurrent);
      group->drawView();
    }
  } restore{this, p, p->owner, current, modalTop};
  // restore has already recorded current, which insert can change.
  if (!restore.saveOwner) insert(p);
  setCurrent(p);
  // Must precede execute: TGroup::endModal sets endState only in a group that has sfModal.
  p->setState(sfModal, True);
  modalTop = p;
  return p->execute();
}

// The inner loop runs until endModal sets endState. If valid refuses that command, endState
// returns to 0 and the loop goes on.
ushort TGroup::execute() {
  do {
    endState = 0;
    do {
      TEvent e;
      getEvent(e);
      handleEvent(e);
    } while (endState == 0);
  } while (!valid(endState));
  return endState;
}

void TGroup::endModal(ushort command) {
  if (state & sfModal)
    endState = command;
  else
    TView::endModal(command);
}

// The current view's context wins, so the innermost one that has a context decides; the group's
// own is the fallback.
ushort TGroup::getHelpCtx() {
  ushort h = current ? current->getHelpCtx() : hcNoContext;
  if (h == hcNoContext) h = TView::getHelpCtx();
  return h;
}

Boolean TGroup::valid(ushort command) {
  for (TView* v : subviews_)
    if (!v->valid(command)) return False;
  return True;
}

// The record is the subviews' data end to end in list order: sizes 2 and 4 put them at offsets 0
// and 2. Reordering the views changes this layout, which getData shares.
void TGroup::setData(void* rec) {
  auto* p = static_cast<char*>(rec);
  for (TView* v : subviews_) {
    v->setData(p);
    p += v->dataSize();
  }
}

void TGroup::getData(void* rec) {
  auto* p = static_cast<char*>(rec);
  for (TView* v : subviews_) {
    v->getData(p);
    p += v->dataSize();
  }
}

ushort TGroup::dataSize() {
  ushort n = 0;
  for (TView* v : subviews_) n = static_cast<ushort>(n + v->dataSize());
  return n;
}

// "E~x~it" gives 'X'; a '~' at the very end gives 0.
char hotKey(std::string_view s) {
  auto p = s.find('~');
  if (p == std::string_view::npos || p + 1 >= s.size()) return 0;
  char c = s[p + 1];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c;
}

ushort getAltCode(char c) { return platform::altCodeForLetter(c); }

// Calls handleEvent directly, so the receiver's eventMask and sfDisabled are not consulted. An
// event nobody cleared gives null even if infoPtr was set.
void* message(TView* receiver, ushort what, ushort command, void* infoPtr) {
  if (!receiver) return nullptr;
  TEvent e;
  e.what = what;
  e.message.command = command;
  e.message.infoPtr = infoPtr;
  receiver->handleEvent(e);
  return e.what == evNothing ? e.message.infoPtr : nullptr;
}
