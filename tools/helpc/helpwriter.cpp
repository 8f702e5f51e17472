/*
 * Builds the help file in memory as a header, the topic records and the index record. The index
 * holds the byte position of each topic, so these are noted while the topics are written, and the
 * header's two fields are patched once everything has its place. A topic is checked against the
 * chosen width before it is written, because the writing itself cuts values down without
 * complaint.
 */
#include "helpwriter.h"

#include <limits>
#include <string_view>

#include "tv/helpformat.h"

using namespace helpformat;

namespace {

// Little-endian writes, one field after the other.
class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void i32(int32_t v) {
    // Shifting the unsigned value gives plain two's complement bytes: -1 is written as FF FF FF
    // FF.
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) u8(static_cast<uint8_t>(u >> shift));
  }
  // The casts drop high bits silently, so a value must have passed fitsInt before it gets here.
  void integer(HelpIntWidth w, int64_t v) {
    if (w == HelpIntWidth::Bits16)
      u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    else
      i32(static_cast<int32_t>(v));
  }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // The name's length takes one byte, so a class name may have at most 255.
  void objectStart(std::string_view className) {
    u8(kObjectTag);
    u8(kObjectPrefix);
    u8(static_cast<uint8_t>(className.size()));
    bytes(className);
  }
  // Overwrites four bytes that must already exist; the vector does not grow.
  void patchI32(size_t at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
  }
  size_t size() const { return out_.size(); }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

// Returns the first problem found. Paragraph length is a 16-bit field in both widths, so its limit
// does not depend on w.
std::string helpTopicProblem(const HelpTopic& t, HelpIntWidth w) {
  if (!fitsInt(w, static_cast<int64_t>(t.paragraphs.size()))) return "too many paragraphs";
  if (!fitsInt(w, static_cast<int64_t>(t.refs.size()))) return "too many cross references";
  for (const auto& p : t.paragraphs)
    if (p.text.size() > std::numeric_limits<uint16_t>::max()) return "paragraph longer than 65535 bytes";
  const size_t size = textSize(t);
  for (const auto& r : t.refs) {
    if (!refInsideText(r, size)) return "cross reference outside the topic's text";
    if (!fitsInt(w, r.offset)) return "topic text too long for the 16-bit layout";
    if (!fitsInt(w, r.target)) return "context number too large for the 16-bit layout";
  }
  return {};
}

std::optional<std::vector<uint8_t>> encodeHelpFile(const std::vector<HelpTopic>& topics, const std::vector<int>& index,
                                                   HelpIntWidth w, std::string* error) {
  if (index.size() > std::numeric_limits<uint16_t>::max()) {
    setError(error, "too many context numbers");
    return std::nullopt;
  }
  // Checked before anything is written, since these values later pick an element of starts.
  for (int t : index)
    if (t < -1 || t >= static_cast<int>(topics.size())) {
      setError(error, "index entry names no topic");
      return std::nullopt;
    }
  Writer out;
  for (uint8_t b : kMagic) out.u8(b);
  // These two fields lie at positions 4 and 8, right after the magic bytes, where patchI32 writes
  // at the end.
  out.i32(0);  // size and index position, filled in at the end
  out.i32(0);
  std::vector<size_t> starts;
  for (size_t i = 0; i < topics.size(); ++i) {
    const HelpTopic& t = topics[i];
    if (std::string problem = helpTopicProblem(t, w); !problem.empty()) {
      setError(error, "topic " + std::to_string(i + 1) + ": " + problem);
      return std::nullopt;
    }
    // Position of the record's first byte, counted from the start of the file.
    starts.push_back(out.size());
    out.objectStart(kTopicClass);
    out.integer(w, static_cast<int64_t>(t.paragraphs.size()));
    for (const auto& p : t.paragraphs) {
      out.u16(static_cast<uint16_t>(p.text.size()));
      out.integer(w, p.wrap ? 1 : 0);
      out.bytes(p.text);
    }
    out.integer(w, static_cast<int64_t>(t.refs.size()));
    for (const auto& r : t.refs) {
      out.integer(w, r.target);
      out.integer(w, r.offset);
      out.u8(r.length);
    }
    out.u8(kObjectSuffix);
    // Tested after each topic, so a help that is too large stops early instead of being encoded to
    // its end.
    if (out.size() > THelpFile::kMaxFileSize) {
      setError(error, "help file too large");
      return std::nullopt;
    }
  }
  const size_t indexPos = out.size();
  out.objectStart(kIndexClass);
  out.u16(static_cast<uint16_t>(index.size()));
  // Positions take 4 bytes in either width. Contexts that share a topic store the same position.
  for (int t : index) out.i32(t < 0 ? -1 : static_cast<int32_t>(starts[static_cast<size_t>(t)]));
  out.u8(kObjectSuffix);
  // The stored size leaves out the first 8 bytes, the magic and this field itself: a file of 100
  // bytes stores 92.
  out.patchI32(4, static_cast<int32_t>(out.size() - 8));
  out.patchI32(8, static_cast<int32_t>(indexPos));
  return out.take();
}
