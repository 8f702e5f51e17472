// The caption of a control: its hot key and a click on it move the focus to the control,
// and it is drawn highlighted while the control has the focus.
#pragma once

#include "tv/controls.h"

class TLabel : public TStaticText {
 public:
  // text: code-page bytes with '~' around the hot key; link: the control it names.
  TLabel(const TRect& bounds, std::string_view aText, TView* aLink);

  void draw() override;
  TPalette getPalette() const override;
  // Alt+letter in any phase, the plain letter after the focused control has declined it,
  // and a mouse press all focus the linked control.
  void handleEvent(TEvent& event) override;
  void shutDown() override;

  // Whether the linked control has the focus.
  Boolean light() const;

  TView* link;

 private:
  void focusLink(TEvent& event);
};
