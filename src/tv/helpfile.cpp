/*
 * Parses a help file's bytes into topics and a context index held in memory. Opening by path only
 * reads the file; the checking is done on the bytes, in an order the later steps rely on: size,
 * magic, index position, index object, then the topics. The topics are walked once per candidate
 * INT width, and the first width that fits completely decides the result. Parsing goes through a
 * cursor whose failure sticks, so a read error surfaces at the next check. Lookups then need no
 * more than a range test on the context number.
 */
#include "tv/helpfile.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/file_io.h"
#include "tv/helpformat.h"

using namespace helpformat;

namespace {

// Bounds-checked little-endian reads over [pos, end). After the first failed read every
// further read fails too and yields 0, so a parser checks ok() once per step.
class Cursor {
 public:
  // ok_ is computed from pos_ and end_, so those two must stay declared before it. A start beyond
  // the end gives a cursor that has already failed.
  Cursor(std::span<const uint8_t> data, size_t pos, size_t end)
      : data_(data), pos_(pos), end_(std::min(end, data.size())), ok_(pos <= end_) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  // Yields 0 after a failure, so a count checked against it can't pass on stale positions.
  size_t left() const { return ok_ ? end_ - pos_ : 0; }

  uint8_t u8() { return take(1) ? data_[pos_ - 1] : 0; }
  uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>(data_[pos_ - 2] | data_[pos_ - 1] << 8);
  }
  // Goes from the last byte taken back to the first: 34 12 00 00 gives 0x1234. Building it
  // unsigned keeps the shifts clear of signed overflow.
  int32_t i32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (size_t i = 1; i <= 4; ++i) v = v << 8 | data_[pos_ - i];
    return static_cast<int32_t>(v);
  }
  // The 16-bit value is sign-extended, so FF FF becomes -1, the unresolved target, and not 65535.
  int32_t integer(HelpIntWidth w) { return w == HelpIntWidth::Bits16 ? static_cast<int16_t>(u16()) : i32(); }
  std::string bytes(size_t n) {
    if (!take(n)) return {};
    return std::string(reinterpret_cast<const char*>(data_.data() + pos_ - n), n);
  }
  void expect(uint8_t b) {
    if (u8() != b) ok_ = false;
  }
  void fail() { ok_ = false; }

 private:
  // Compares with the bytes left instead of adding n to pos_, which could wrap around. pos_ never
  // passes end_ while ok_ holds, and a failed take leaves it where it was.
  bool take(size_t n) {
    if (!ok_ || end_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> data_;
  size_t pos_;
  size_t end_;
  bool ok_;
};

void readObjectStart(Cursor& in, std::string_view className) {
  in.expect(kObjectTag);
  in.expect(kObjectPrefix);
  in.expect(static_cast<uint8_t>(className.size()));
  if (in.bytes(className.size()) != className) in.fail();
}

// Reads one topic object. Counts are checked against the bytes left before anything
// is allocated, so a huge count fails at once instead of looping.
bool readTopic(Cursor& in, HelpIntWidth w, HelpTopic& topic) {
  readObjectStart(in, kTopicClass);
  const int32_t paragraphs = in.integer(w);
  // The smallest paragraph is a 2-byte size, one INT and no text: 4 or 6 bytes. With 40 bytes
  // left, a 16-bit file can hold at most 10.
  const size_t paragraphMin = 2 + intSize(w);
  if (!in.ok() || paragraphs < 0 || static_cast<size_t>(paragraphs) > in.left() / paragraphMin) return false;
  topic.paragraphs.resize(static_cast<size_t>(paragraphs));
  for (auto& p : topic.paragraphs) {
    const uint16_t size = in.u16();
    p.wrap = in.integer(w) != 0;
    p.text = in.bytes(size);
  }
  const int32_t refs = in.integer(w);
  // Two INTs and a length byte, so 5 or 9 bytes for each reference.
  const size_t refSize = 2 * intSize(w) + 1;
  if (!in.ok() || refs < 0 || static_cast<size_t>(refs) > in.left() / refSize) return false;
  topic.refs.resize(static_cast<size_t>(refs));
  for (auto& r : topic.refs) {
    r.target = in.integer(w);
    r.offset = in.integer(w);
    r.length = in.u8();
  }
  in.expect(kObjectSuffix);
  if (!in.ok()) return false;
  // References can be checked only now, against the joined text. In a text of 10 bytes, offset 8
  // with length 3 just fits (7 + 3 = 10); length 4 rejects the topic.
  const size_t size = textSize(topic);
  return std::all_of(topic.refs.begin(), topic.refs.end(),
                     [size](const HelpCrossRef& r) { return refInsideText(r, size); });
}

struct Index {
  std::vector<int32_t> entries;  // absolute topic offsets; <= 0 = no topic
};

bool readIndex(std::span<const uint8_t> data, size_t indexPos, Index& index) {
  Cursor in(data, indexPos, data.size());
  readObjectStart(in, kIndexClass);
  const uint16_t count = in.u16();
  // Index entries take 4 bytes in either width, which is why the index can be read before the
  // width is known.
  if (!in.ok() || count > in.left() / 4) return false;
  index.entries.resize(count);
  for (auto& e : index.entries) e = in.i32();
  in.expect(kObjectSuffix);
  return in.ok() && in.pos() == data.size();
}

// The structural walk for one INT width: topics back to back from the header up to the
// index, and every index entry naming the start of one of them.
bool walkTopics(std::span<const uint8_t> data, size_t indexPos, const Index& index, HelpIntWidth w,
                std::vector<HelpTopic>& topics, std::vector<int>& byContext) {
  std::vector<size_t> starts;
  // Ending the cursor at the index keeps a topic from reading into it: with the wrong width, such
  // a read fails.
  Cursor in(data, kHeaderSize, indexPos);
  while (in.ok() && in.pos() < indexPos) {
    starts.push_back(in.pos());
    // On failure the topics read so far stay in the vector, so each attempt needs an empty one.
    if (!readTopic(in, w, topics.emplace_back())) return false;
  }
  if (!in.ok() || in.pos() != indexPos) return false;
  byContext.assign(index.entries.size(), -1);
  for (size_t c = 0; c < index.entries.size(); ++c) {
    const int32_t e = index.entries[c];
    if (e <= 0) continue;
    // The starts were collected in file order and so are sorted. With starts 12 and 80, entry 80
    // gives topic 1, while entry 50 also lands on 80, differs from it and fails the walk.
    auto it = std::lower_bound(starts.begin(), starts.end(), static_cast<size_t>(e));
    if (it == starts.end() || *it != static_cast<size_t>(e)) return false;
    byContext[c] = static_cast<int>(it - starts.begin());
  }
  return true;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

std::string HelpTopic::text() const {
  std::string all;
  all.reserve(textSize(*this));
  for (const auto& p : paragraphs) all += p.text;
  return all;
}

std::optional<THelpFile> THelpFile::open(const std::string& path, std::string* error) {
  const platform::FileBytes file = platform::readWholeFile(path, kMaxFileSize);
  switch (file.error.code) {
    case platform::ErrorCode::None: break;
    case platform::ErrorCode::NotRegularFile: setError(error, path + " is not a regular file"); return std::nullopt;
    case platform::ErrorCode::TooLarge: setError(error, "help file too large"); return std::nullopt;
    default:
      setError(error, "cannot read " + path + ": " + platform::systemReason(file.error.sysErrno));
      return std::nullopt;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(file.bytes.data());
  return fromBytes(std::span<const uint8_t>(data, file.bytes.size()), error);
}

std::optional<THelpFile> THelpFile::fromBytes(std::span<const uint8_t> data, std::string* error) {
  if (data.size() > kMaxFileSize) {
    setError(error, "help file too large");
    return std::nullopt;
  }
  if (data.size() < kHeaderSize) {
    setError(error, "not a help file (too short)");
    return std::nullopt;
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), data.begin())) {
    setError(error, "not a help file (wrong magic)");
    return std::nullopt;
  }
  Cursor header(data, 8, kHeaderSize);
  const int32_t indexPos = header.i32();
  // The signed comparison comes first: it turns negative positions away before the cast would make
  // them huge. A position equal to the header size is accepted and means no topics.
  if (indexPos < static_cast<int32_t>(kHeaderSize) || static_cast<size_t>(indexPos) >= data.size()) {
    setError(error, "damaged help file (index position out of range)");
    return std::nullopt;
  }
  Index index;
  if (!readIndex(data, static_cast<size_t>(indexPos), index)) {
    setError(error, "damaged help file (index)");
    return std::nullopt;
  }
  // Nothing in the file tells the width: take the one whose walk accounts for every
  // byte. The 16-bit width is tried first (and wins the only ambiguous case, a file
  // without topics, where the width does not matter).
  for (HelpIntWidth w : {HelpIntWidth::Bits16, HelpIntWidth::Bits32}) {
    // A new object per width, so that nothing from a failed 16-bit walk remains in the 32-bit
    // result.
    THelpFile file;
    file.width_ = w;
    if (walkTopics(data, static_cast<size_t>(indexPos), index, w, file.topics_, file.index_)) return file;
  }
  setError(error, "damaged help file (topics)");
  return std::nullopt;
}

bool THelpFile::hasTopic(int context) const {
  return context >= 0 && static_cast<size_t>(context) < index_.size() && index_[static_cast<size_t>(context)] >= 0;
}

HelpTopic THelpFile::getTopic(int context) const {
  if (!hasTopic(context)) return invalidTopic();
  return topics_[static_cast<size_t>(index_[static_cast<size_t>(context)])];
}

HelpTopic THelpFile::invalidTopic() {
  HelpTopic t;
  // Not wrapped, so the leading line feed stays as an empty line and the blank before the text is
  // kept.
  t.paragraphs.push_back({false, "\n No help available in this context."});
  return t;
}
