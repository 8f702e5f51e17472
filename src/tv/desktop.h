// The desktop: the area between the menu bar and the status line, with its background.
#pragma once

#include "tv/view.h"

class TBackground : public TView {
 public:
  TBackground(const TRect& bounds, char pattern);
  void draw() override;
  TPalette getPalette() const override;
  char pattern;
};

class TDeskTop : public TGroup {
 public:
  explicit TDeskTop(const TRect& bounds, TBackground* (*createBackground)(TRect) = &TDeskTop::initBackground);
  static TBackground* initBackground(TRect r);
  TBackground* background = nullptr;
};
