// Scroll bars: an arrow at each end, a page area and an indicator of the value.
#pragma once

#include "tv/view.h"

// Broadcast to the owner whenever the value changes; infoPtr is the scroll bar.
constexpr ushort cmScrollBarChanged = 53;

class TScrollBar : public TView {
 public:
  // A bar one column wide is vertical, any other horizontal.
  explicit TScrollBar(const TRect& bounds);

  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;

  // Clamps everything into range; tells the owner when the value moved.
  void setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep);
  void setRange(int aMin, int aMax) { setParams(value, aMin, aMax, pgStep, arStep); }
  void setValue(int aValue) { setParams(aValue, minVal, maxVal, pgStep, arStep); }
  void setStep(int aPgStep, int aArStep) { setParams(value, minVal, maxVal, aPgStep, aArStep); }

  bool vertical() const { return size.x == 1; }

  int value = 0;
  int minVal = 0;
  int maxVal = 0;
  int pgStep = 1;
  int arStep = 1;

 protected:
  // Called after the value changed: redraws and notifies the owner.
  virtual void scrollDraw();

 private:
  int length() const { return vertical() ? size.y : size.x; }
  // Cell of the indicator between the arrows (1 .. length - 2).
  int indicatorPos() const;
  // Value that the indicator stands for at cell pos.
  int valueAt(int pos) const;
  int partAt(TPoint local) const;
};
