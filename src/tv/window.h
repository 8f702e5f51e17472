// Windows and dialogs with their frame.
#pragma once

#include <string>

#include "tv/view.h"

class TFrame : public TView {
 public:
  explicit TFrame(const TRect& bounds);
  void draw() override;
  TPalette getPalette() const override;
};

class TWindow : public TGroup {
 public:
  enum { wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2 };
  TWindow(const TRect& bounds, std::string_view title, short number);
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  // The window is active when it, or a view above it, has the focus.
  Boolean isActive() const;

  uchar flags = wfMove | wfGrow | wfClose | wfZoom;
  std::string title;  // code-page bytes
  short number;
  short palette = wpBlueWindow;
  TFrame* frame = nullptr;
};

class TDialog : public TWindow {
 public:
  TDialog(const TRect& bounds, std::string_view title);
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  Boolean valid(ushort command) override;
};
