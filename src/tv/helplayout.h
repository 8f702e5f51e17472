// Laying a help topic out for the help window: lines of a width, and where each cross
// reference shows.
#pragma once

#include <string>
#include <vector>

#include "tv/helpfile.h"

// Where a cross reference shows after layout (0-based line and column).
struct HelpRefPlace {
  int line = 0;
  int column = 0;
  int length = 0;  // highlighted columns; may run past the line end or the width
  int target = -1;
  bool operator==(const HelpRefPlace&) const = default;
};

struct HelpLayout {
  // Code-page bytes as stored (0xFF included, shown as a blank), trailing blanks removed.
  std::vector<std::string> lines;
  // In the order of HelpTopic::refs; a reference outside the topic's text is left out.
  std::vector<HelpRefPlace> refs;
};

// Lays a topic out for a text area `width` columns wide: pre-formatted paragraphs keep
// their lines (the window clips or scrolls them), wrapped paragraphs are broken at
// blanks (space, tab, CR, LF, VT, FF; never at 0xFF) to fit the width, a word longer
// than the width is cut. A width below 1 is taken as 1.
HelpLayout layoutHelpTopic(const HelpTopic& topic, int width);
