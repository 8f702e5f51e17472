// The date-and-time line at the top right. Polled from the idle step, it also keeps
// the current-time record up to date.
#pragma once

#include "tv/view.h"

class TClockView : public TView {
 public:
  explicit TClockView(const TRect& r);
  ~TClockView() override = default;
  void draw() override;
  // Reads the clock, refreshes the current-time record and redraws when the text changed.
  virtual void update();
  unsigned char hex(unsigned char data) const;

  char lastTime[70];
  char curTime[70];
};
