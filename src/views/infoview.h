// The framed panel that shows the working settings and marks every value that differs
// from the reference copy (the settings as last read from the device or a file).
#pragma once

#include "tv/view.h"

class TInfoView : public TView {
 public:
  explicit TInfoView(const TRect& r);
  ~TInfoView() override = default;
  void draw() override;
  // Shows the view, takes fresh copies of stp and stpm and redraws.
  virtual void update();

  unsigned char data1[8];  // copy of stp: the values drawn
  unsigned char data2[8];  // copy of stpm: the comparison
};
