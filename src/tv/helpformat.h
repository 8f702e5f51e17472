// The help file's layout, shared by the reader here and the help compiler's writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "tv/helpfile.h"

namespace helpformat {

// The layout: header "FBHF", size (= file length - 8), index position; the topic
// objects back to back from offset 12; the index object, ending at the end of the file.
// Every object is framed as 02 '[' <name length> <class name> <data> ']'.
inline constexpr std::array<uint8_t, 4> kMagic = {'F', 'B', 'H', 'F'};
inline constexpr size_t kHeaderSize = 12;
inline constexpr uint8_t kObjectTag = 0x02;
inline constexpr uint8_t kObjectPrefix = '[';
inline constexpr uint8_t kObjectSuffix = ']';
inline constexpr std::string_view kTopicClass = "THelpTopic";
inline constexpr std::string_view kIndexClass = "THelpIndex";

inline size_t intSize(HelpIntWidth w) { return static_cast<size_t>(w); }

inline int64_t intMax(HelpIntWidth w) {
  return w == HelpIntWidth::Bits16 ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
}

inline bool fitsInt(HelpIntWidth w, int64_t v) { return v >= -intMax(w) - 1 && v <= intMax(w); }

inline bool refInsideText(const HelpCrossRef& r, size_t textSize) {
  return r.offset >= 1 && static_cast<size_t>(r.offset) - 1 + r.length <= textSize;
}

inline size_t textSize(const HelpTopic& t) {
  size_t n = 0;
  for (const auto& p : t.paragraphs) n += p.text.size();
  return n;
}

}  // namespace helpformat
