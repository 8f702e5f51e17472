// The help window: a cyan window with a scrolling viewer of one help topic at a time,
// whose cross references can be chosen with Tab and followed with Enter or the mouse.
#pragma once

#include <vector>

#include "tv/helplayout.h"
#include "tv/scrollbar.h"
#include "tv/window.h"

class THelpViewer : public TView {
 public:
  // Either scroll bar may be null. The viewer keeps the help file for the topics it
  // follows to.
  THelpViewer(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar, THelpFile helpFile, int context);

  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  void changeBounds(const TRect& bounds) override;
  void shutDown() override;

  // Shows the topic of a context from its top; the topic shown so far goes onto the
  // back history.
  void switchToTopic(int context);
  // Shows the previous topic again where it was left; false when there is none.
  bool goBack();
  // Scrolls to the given first column and line, kept within the text.
  void scrollTo(int x, int y);

  int context() const { return context_; }
  const HelpLayout& layout() const { return layout_; }
  // Index into layout().refs of the chosen reference, or -1.
  int selectedRef() const { return selected_; }
  // First shown column and line.
  TPoint delta() const { return delta_; }
  // The largest first line and first column there is something to scroll to.
  TPoint limit() const;

  TScrollBar* hScrollBar;
  TScrollBar* vScrollBar;

 private:
  // Cells of one reference on one line, in text coordinates.
  struct Segment {
    int line, column, length;
  };
  struct Visit {
    int context;
    TPoint delta;
    int selected;
  };
  static constexpr size_t kMaxHistory = 32;

  void showTopic(int context);
  void computeSegments();
  void updateScrollBars();
  bool refVisible(int ref) const;
  // Index of the first reference shown, or -1.
  int firstRefInSight() const;
  void makeVisible(int ref);
  // Tab (forward) or Shift+Tab: the next reference, starting from the shown ones when
  // none is chosen.
  void selectNextRef(bool backwards);
  void followSelected();
  int refAt(TPoint local) const;

  THelpFile file_;
  int context_ = 0;
  HelpTopic topic_;
  HelpLayout layout_;
  std::vector<std::vector<Segment>> segments_;  // per reference of layout_
  int selected_ = -1;
  TPoint delta_;
  std::vector<Visit> history_;
};

class THelpWindow : public TWindow {
 public:
  // 50x18, centred in its owner, titled "Help"; opens at the topic of context.
  THelpWindow(THelpFile helpFile, ushort context);
  TPalette getPalette() const override;
  // Esc, like cmCancel and cmClose, ends a modal run with cmCancel.
  void handleEvent(TEvent& event) override;

  THelpViewer* viewer = nullptr;
};
