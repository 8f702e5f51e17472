/*
 * Breaks a topic's paragraphs into display lines and maps its references onto them. While lines
 * are made, the stretch of joined topic text each one covers is recorded, including the break
 * blank or line feed it swallowed; the references are then placed by searching those stretches.
 */
#include "tv/helplayout.h"

#include <algorithm>
#include <cstdint>

namespace {

bool isBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

HelpLayout layoutHelpTopic(const HelpTopic& topic, int width) {
  const size_t w = static_cast<size_t>(std::max(width, 1));
  HelpLayout layout;
  std::vector<size_t> lineStarts;  // per line: topic-text positions it starts at
  std::vector<size_t> lineEnds;    // ... and one past what it consumed (break blank, 0A)
  // from and to count within the paragraph; base moves them to positions in the whole topic's
  // text.
  auto addLine = [&](const std::string& text, size_t base, size_t from, size_t to) {
    size_t shown = to;
    while (shown > from && isBlank(static_cast<uint8_t>(text[shown - 1]))) --shown;
    layout.lines.push_back(text.substr(from, shown - from));
    lineStarts.push_back(base + from);
    lineEnds.push_back(base + to);
  };

  size_t base = 0;
  for (const auto& para : topic.paragraphs) {
    const std::string& t = para.text;
    size_t i = 0;
    while (i < t.size()) {
      const size_t lf = t.find('\n', i);
      const size_t pieceEnd = lf == std::string::npos ? t.size() : lf;
      const size_t next = lf == std::string::npos ? t.size() : lf + 1;
      size_t p = i;
      if (!para.wrap || pieceEnd - p <= w) {
        addLine(t, base, p, pieceEnd);
      } else {
        while (p < pieceEnd) {
          if (pieceEnd - p <= w) {
            addLine(t, base, p, pieceEnd);
            p = pieceEnd;
          } else if (isBlank(static_cast<uint8_t>(t[p + w]))) {
            // A blank just past the width lets the line fill it: at width 5, "hello world" gives
            // "hello" and goes on at position 6.
            addLine(t, base, p, p + w);
            lineEnds.back() = base + p + w + 1;  // the blank at the break is consumed
            p += w + 1;
          } else {
            // Back to just after the last blank that fits: at width 5, "ab cdefg" gives "ab" and
            // goes on at "cdefg".
            size_t b = p + w;
            while (b > p && !isBlank(static_cast<uint8_t>(t[b - 1]))) --b;
            if (b > p) {
              addLine(t, base, p, b - 1);
              lineEnds.back() = base + b;
              p = b;
            } else {
              addLine(t, base, p, p + w);  // a word longer than the width: cut it
              p += w;
            }
          }
        }
      }
      // Each piece has added at least one line by now, even an empty piece, so back() exists.
      lineEnds.back() = base + next;  // the line feed belongs to the line it ends
      i = next;
    }
    base += t.size();
  }

  for (const auto& r : topic.refs) {
    if (r.offset < 1) continue;
    const size_t at = static_cast<size_t>(r.offset) - 1;
    auto it = std::upper_bound(lineEnds.begin(), lineEnds.end(), at);
    if (it == lineEnds.end()) continue;
    const size_t line = static_cast<size_t>(it - lineEnds.begin());
    layout.refs.push_back({static_cast<int>(line), static_cast<int>(at - lineStarts[line]), r.length, r.target});
  }
  return layout;
}
