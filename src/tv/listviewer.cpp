/*
 * Shows the items 0 to range - 1 as a page of columns, filled top to bottom from topItem on. Keys,
 * mouse and scroll bars lead to focusItem(), which moves the focus, scrolls the page, passes the
 * position to the bars and redraws. A bar moved by the user reports back with a cmScrollBarChanged
 * broadcast and takes the same path. A derived list supplies its text through getText() and its
 * item count through setRange().
 */
#include "tv/listviewer.h"

#include <algorithm>

#include "tv/palettes.h"

TListViewer::TListViewer(const TRect& bounds, int aNumCols, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar)
    : TView(bounds), numCols(std::max(aNumCols, 1)), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar) {
  options |= ofSelectable | ofFirstClick;
  eventMask |= evBroadcast;
  updateScrollBars();
}

void TListViewer::shutDown() {
  hScrollBar = nullptr;
  vScrollBar = nullptr;
  TView::shutDown();
}

TPalette TListViewer::getPalette() const { return pal::kListViewer; }

std::string TListViewer::getText(int) const { return {}; }

void TListViewer::changeBounds(const TRect& bounds) {
  TView::changeBounds(bounds);
  // A new height changes the page, so the focused item is brought back into view and the bars get
  // new steps.
  focusItem(focused);
}

void TListViewer::updateScrollBars() {
  int last = std::max(range - 1, 0);
  if (hScrollBar) {
    // The horizontal bar's arrow step is rows(), one whole column. With a single column it gets
    // the empty range 0 to 0 and has nothing to scroll.
    if (numCols > 1)
      hScrollBar->setParams(focused, 0, last, pageSize(), rows());
    else
      hScrollBar->setParams(0, 0, 0, 1, 1);
  }
  if (vScrollBar) vScrollBar->setParams(focused, 0, last, pageSize(), 1);
}

void TListViewer::setRange(int aRange) {
  range = std::max(aRange, 0);
  // When the list shrinks, the focus falls back to the last item: from item 12, a range of 5 gives
  // 4. An empty list keeps focus index 0.
  if (focused >= range) focused = std::max(range - 1, 0);
  if (topItem >= range) topItem = 0;
  focusItem(focused);
}

void TListViewer::focusItem(int item) {
  focused = item;
  // Keep the focused item on the page; with columns the page starts at a column.
  if (numCols == 1) {
    if (item < topItem)
      topItem = item;
    else if (item >= topItem + rows())
      topItem = item - rows() + 1;
  } else {
    // With 3 columns of 5 rows and topItem 0, item 17 lies in column 3, so topItem becomes (3 - 3
    // + 1) * 5 = 5 and the page shows 5 to 19.
    int column = item / rows();
    if (item < topItem)
      topItem = column * rows();
    else if (item >= topItem + pageSize())
      topItem = std::max(column - numCols + 1, 0) * rows();
  }
  topItem = std::max(topItem, 0);
  updateScrollBars();
  drawView();
}

void TListViewer::focusItemNum(int item) {
  // Without this check an empty list would give clamp an upper bound of -1, below its lower one.
  if (range <= 0) return;
  focusItem(std::clamp(item, 0, range - 1));
}

void TListViewer::selectItem(int) { message(owner, evBroadcast, cmListItemSelected, this); }

int TListViewer::itemAt(TPoint local) const {
  if (local.x < 0 || local.y < 0 || local.y >= size.y) return -1;
  int column = local.x / colWidth();
  if (column >= numCols) return -1;
  // The result can lie past the last item, so callers compare it with range.
  return topItem + column * rows() + local.y;
}

void TListViewer::draw() {
  bool active = TView::focused();
  uchar normal = static_cast<uchar>(getColor(active ? 1 : 2));
  uchar focusColor = static_cast<uchar>(getColor(3));
  uchar selectedColor = static_cast<uchar>(getColor(4));
  uchar divider = static_cast<uchar>(getColor(5));
  // The width includes a divider column. A view 32 wide with 3 columns has width 11: columns start
  // at 0, 11 and 22, with dividers at 10 and 21.
  int width = colWidth();
  for (int y = 0; y < size.y; ++y) {
    TDrawBuffer b;
    for (int col = 0; col < numCols; ++col) {
      int x = col * width;
      int item = topItem + col * rows() + y;
      uchar color = normal;
      if (item < range) {
        // Without the focus, the focused item falls through to isSelected(), which by default
        // still marks it in the selected colour.
        if (active && item == focused)
          color = focusColor;
        else if (isSelected(item))
          color = selectedColor;
      }
      b.moveChar(x, ' ', color, width - 1);
      if (item < range) {
        std::string text = getText(item);
        if (static_cast<int>(text.size()) > width - 2) text.resize(static_cast<size_t>(std::max(width - 2, 0)));
        // Attribute 0 keeps the colour that the blanks above were given.
        b.moveStr(x + 1, text, 0);
      } else if (item == 0 && range == 0) {
        b.moveStr(x + 1, "<empty>", 0);
      }
      if (col < numCols - 1) b.moveChar(x + width - 1, '\xB3', divider, 1);  // │
    }
    writeLine(0, y, size.x, 1, b);
  }
}

void TListViewer::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  switch (event.what) {
    case evMouseDown: {
      if (range <= 0) {
        clearEvent(event);
        break;
      }
      bool twice = event.mouse.doubleClick;
      int item = itemAt(makeLocal(event.mouse.where));
      if (item >= 0 && item < range) focusItem(item);
      // Follow the mouse while the button is held; beyond the edges the list scrolls.
      TEvent e = event;
      while (mouseEvent(e, evMouseMove | evMouseAuto)) {
        TPoint p = makeLocal(e.mouse.where);
        int target;
        if (p.y < 0)
          target = focused - 1;
        else if (p.y >= size.y)
          target = focused + 1;
        else if (p.x < 0)
          target = focused - rows();
        else if (p.x >= size.x)
          target = focused + rows();
        else
          target = itemAt(p);
        // Drops the -1 of itemAt() and steps beyond either end, and saves a redraw when the focus
        // stays put.
        if (target >= 0 && target < range && target != focused) focusItem(target);
      }
      // The choice waits for the button to be released and takes the item focused by then, which a
      // drag may have changed.
      if (twice && item >= 0 && item < range) selectItem(focused);
      clearEvent(event);
      break;
    }
    case evKeyDown: {
      if (range <= 0) break;
      int target = focused;
      switch (event.keyDown.keyCode) {
        case kbUp: target = focused - 1; break;
        case kbDown: target = focused + 1; break;
        case kbLeft:
          // Uncleared, so Left and Right stay available to other views when there are no columns
          // to cross.
          if (numCols == 1) return;
          target = focused - rows();
          break;
        case kbRight:
          if (numCols == 1) return;
          target = focused + rows();
          break;
        case kbPgUp: target = focused - pageSize(); break;
        case kbPgDn: target = focused + pageSize(); break;
        case kbHome:
        case kbCtrlPgUp: target = 0; break;
        case kbEnd:
        case kbCtrlPgDn: target = range - 1; break;
        default: return;
      }
      focusItemNum(target);
      clearEvent(event);
      break;
    }
    case evBroadcast: {
      if (event.message.command != cmScrollBarChanged) break;
      auto* bar = static_cast<TScrollBar*>(event.message.infoPtr);
      bool ours = bar && (bar == vScrollBar || (bar == hScrollBar && numCols > 1));
      // focusItem() sets the bars itself; a broadcast that carries the focused value already is
      // ignored, so the two do not keep calling each other.
      if (ours && bar->value != focused) focusItemNum(bar->value);
      break;
    }
    default: break;
  }
}
