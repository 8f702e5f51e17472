// Windows and dialogs with their frame.
#pragma once

#include <optional>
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
  // Moves (arrows) and resizes (Shift+arrows) the window by keys until Enter keeps it
  // so or Esc puts it back where it was (Ctrl+F5, or the command cmResize).
  void keyboardMoveResize();
  // A window over the whole program is drawn and found by the mouse only within the
  // desktop: it never covers the menu bar or the status line.
  std::optional<TRect> paintLimits() const override;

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
  // Bounds r kept where the window may go: moved, its top row stays in the area and a
  // column of it in sight; grown, at least minSize and not past the area's edges.
  TRect limited(TRect r, Boolean grow) const;
  // Moves the window to from moved by d, or grows from's bottom right corner by d,
  // kept within the limits.
  void placeBy(TRect from, TPoint d, Boolean grow);
};

class TDialog : public TWindow {
 public:
  TDialog(const TRect& bounds, std::string_view title);
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  Boolean valid(ushort command) override;
};
