// A list of items in one or more columns, with optional scroll bars that follow the
// focused item.
#pragma once

#include <string>

#include "tv/scrollbar.h"
#include "tv/view.h"

// Broadcast to the owner when an item is chosen (double click); infoPtr is the list.
constexpr ushort cmListItemSelected = 56;

class TListViewer : public TView {
 public:
  // Either scroll bar may be null. With several columns the horizontal bar moves the
  // focus a column at a time, otherwise the vertical bar moves it a line at a time.
  TListViewer(const TRect& bounds, int aNumCols, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);

  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  void changeBounds(const TRect& bounds) override;
  void shutDown() override;

  // Text of an item in code-page bytes; the list cuts it to the column.
  virtual std::string getText(int item) const;
  virtual Boolean isSelected(int item) const { return item == focused; }
  // Makes item the focused one and scrolls it into view.
  virtual void focusItem(int item);
  // The user chose the item: tells the owner with cmListItemSelected.
  virtual void selectItem(int item);
  // Like focusItem, clamped to the items there are.
  void focusItemNum(int item);
  void setRange(int aRange);

  int numCols;
  int topItem = 0;
  int focused = 0;
  int range = 0;
  TScrollBar* hScrollBar;
  TScrollBar* vScrollBar;

 protected:
  int rows() const { return size.y > 0 ? size.y : 1; }
  int pageSize() const { return rows() * numCols; }
  int colWidth() const { return size.x / numCols + 1; }
  // Item under a point in view coordinates, or -1 past the columns.
  int itemAt(TPoint local) const;

 private:
  void updateScrollBars();
};
