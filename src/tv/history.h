// The history of an input line: the lines entered there before, offered by the arrow
// after the line in a drop-down list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tv/inputline.h"

// The arrow after an input line that drops down the lines entered there before.
class THistory : public TView {
 public:
  THistory(const TRect& bounds, TInputLine* aLink, ushort aHistoryId);
  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  void shutDown() override;

  // The lines remembered under an id, newest first.
  static const std::vector<std::string>& lines(ushort id);
  static void add(ushort id, std::string_view line);

  TInputLine* link;
  ushort historyId;

 private:
  void open();
};
