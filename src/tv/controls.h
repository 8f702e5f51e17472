// Buttons and static texts.
#pragma once

#include <string>

#include "tv/view.h"

class TStaticText : public TView {
 public:
  // text: code-page bytes; a line starting with 0x03 is centred, '\n' breaks lines,
  // words wrap at the view's width.
  TStaticText(const TRect& bounds, std::string_view text);
  void draw() override;
  TPalette getPalette() const override;
  virtual std::string getText() const { return text; }

 protected:
  std::string text;
};

class TButton : public TView {
 public:
  TButton(const TRect& bounds, std::string_view title, ushort command, ushort flags);
  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  // Carries out the button's command: posts it to the event queue.
  virtual void press();

  std::string title;  // code-page bytes with '~' around the hot key
  ushort command;
  uchar flags;

 private:
  void drawState(bool down);
  bool down_ = false;
};
