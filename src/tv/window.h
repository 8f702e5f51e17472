// Windows and dialogs with their frame.
#pragma once

#include <string>

#include "tv/view.h"

class TFrame : public TView {
 public:
  explicit TFrame(const TRect& bounds);
  void draw() override;
  TPalette getPalette() const override;
  // The close and zoom icons, moving by the title and growing by the bottom right corner.
  void handleEvent(TEvent& event) override;

 private:
  // Follows a press on an icon of the top edge; true when it is let go over it.
  Boolean releasedOverIcon(const TEvent& press, int from);
};

class TWindow : public TGroup {
 public:
  enum { wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2 };
  TWindow(const TRect& bounds, std::string_view title, short number);
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  // The window is active when it, or a view in it, has the focus; all others, a modal
  // window under another modal view included, are drawn inactive.
  Boolean isActive() const;
  // Fills the desktop, or goes back to where it was.
  void zoom();
  Boolean isZoomed() const { return getBounds() == zoomArea(); }
  // Follows the mouse from a press on the title (move) or on the corner (grow) until the
  // button is let go.
  void dragWindow(const TEvent& press, Boolean grow);

  uchar flags = wfMove | wfGrow | wfClose | wfZoom;
  TPoint minSize{16, 6};
  TRect zoomRect;
  std::string title;  // code-page bytes
  short number;
  short palette = wpBlueWindow;
  TFrame* frame = nullptr;

 private:
  // Where the window may be moved, grown and zoomed to, in its owner's coordinates: the
  // desktop, also for a window run over the whole program.
  TRect zoomArea() const;
};

class TDialog : public TWindow {
 public:
  TDialog(const TRect& bounds, std::string_view title);
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  Boolean valid(ushort command) override;
};
