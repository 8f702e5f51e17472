// Damaged help files: every one is rejected with a reason or read safely; nothing reads
// out of bounds (the sanitizer build checks that), nothing loops on a huge count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/non_regular_files.h"
#include "help_fixtures.h"
#include "helpc/helpwriter.h"
#include "tv/helplayout.h"

using helptest::fixture;

namespace {

// Damages valid help files and demands that THelpFile either refuse them with a reason or return a
// file that is consistent in itself. Two sweeps cut and alter the stored fixtures byte by byte,
// and problemOf examines whatever the reader still accepts. Further tests overwrite single fields
// of the small file from smallFile, using put and a set of fixed offsets that must match its
// layout. The last tests go through THelpFile::open with paths that are missing, empty or not
// regular files.
const char* const kFixtures[] = {"SAMPLE1.HLP", "SAMPLE1_16.HLP", "SAMPLE2.HLP", "SAMPLE2_16.HLP"};

// Whatever was accepted must be safe to use: references inside their topic's text,
// lay-outs whose references sit on existing lines. Returns the first problem found.
std::string problemOf(const THelpFile& file) {
  for (const HelpTopic& t : file.topics()) {
    const size_t size = t.text().size();
    // Offsets count from 1 over the joined text of the topic. The test for values below 1 comes
    // first, because the cast would turn a negative number into a huge one. With the text "ab ",
    // offset 1 and length 2 end at 2 of 3 bytes and pass.
    for (const auto& r : t.refs)
      if (r.offset < 1 || static_cast<size_t>(r.offset) - 1 + r.length > size) return "reference outside its text";
    // The narrow width forces breaks in wrapped paragraphs, so references are also placed on later
    // lines.
    const HelpLayout layout = layoutHelpTopic(t, 12);
    // The layout leaves out references that lie outside the text, so a smaller count is how such a
    // loss shows.
    if (layout.refs.size() != t.refs.size()) return "reference lost in the layout";
    // Only the lower bound of the column is tested, since a reference on a line feed or a break
    // blank may stand just past the shown line.
    for (const auto& p : layout.refs)
      if (p.line < 0 || static_cast<size_t>(p.line) >= layout.lines.size() || p.column < 0)
        return "reference placed off the lines";
  }
  return {};
}

TEST(HelpFileDamage, EveryTruncationIsRejected) {
  for (const char* name : kFixtures) {
    const auto bytes = fixture(name);
    // The full length is left out, as the complete fixture is valid; length 0 is included.
    for (size_t len = 0; len < bytes.size(); ++len) {
      std::string error;
      EXPECT_FALSE(THelpFile::fromBytes(std::span(bytes.data(), len), &error)) << name << " cut at " << len;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(HelpFileDamage, EveryChangedByteIsRejectedOrReadSafely) {
  for (const char* name : kFixtures) {
    const auto original = fixture(name);
    for (size_t at = 0; at < original.size(); ++at) {
      // Besides the two extreme values, the lowest and the highest bit are flipped: a count
      // changes by one, or a number changes its sign when the byte is its top one. Where a byte
      // already has the value 0x00 or 0xFF, the file stays unchanged and is simply accepted.
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(original[at] ^ 0x01),
                            static_cast<uint8_t>(original[at] ^ 0x80)}) {
        // A new copy for each value keeps the damage to one byte at a time.
        auto bytes = original;
        bytes[at] = value;
        // A refusal is a good result as well, so only accepted files are examined further.
        if (auto file = THelpFile::fromBytes(bytes)) {
          EXPECT_EQ(problemOf(*file), "") << name << " byte " << at << " = " << int{value};
        }
      }
    }
  }
}

// A small 32-bit file: one topic "ab " with a reference over "ab" to context 3, index
// of 10 entries with context 3 pointing at it. Field offsets below follow from that.
std::vector<uint8_t> smallFile() {
  HelpTopic t{{{true, "ab "}}, {{3, 1, 2}}};
  std::vector<int> index(10, -1);
  index[3] = 0;
  // The encoder's result is dereferenced without a check, so the topic and index given here must
  // be ones it can write.
  return *encodeHelpFile({t}, index, HelpIntWidth::Bits32);
}
// The offsets add up field by field: the paragraph count takes 4 bytes from 25, the size 2 from
// 29, the wrap flag 4 from 31 and the text 3 from 35, which puts the reference count at 38. Index
// entries start at 67 with 4 bytes each, so entry 3 is at 79, and ten entries plus the end byte
// give 108. Any change to smallFile or to the format moves these values.
constexpr size_t kParagraphCount = 25, kParagraphSize = 29, kWrapFlag = 31, kRefCount = 38, kRefOffset = 46,
                 kRefLength = 50, kTopicEnd = 51, kIndexPos = 52, kIndexCount = 65, kIndexEntry3 = 67 + 3 * 4,
                 kFileSize = 108;

// Writes the low byte first. The value is signed, so the shift keeps the sign and -5 in four bytes
// becomes FB FF FF FF. The bytes are overwritten in place, so the field must lie inside the
// vector.
void put(std::vector<uint8_t>& b, size_t at, int64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(HelpFileDamage, BrokenFieldsAreRejected) {
  // If the size differs, the offsets no longer point at the fields they are named for, and the
  // cases would damage something else.
  ASSERT_EQ(smallFile().size(), kFileSize);
  // The untouched file must load, or the refusals below would prove nothing about the single
  // fields.
  ASSERT_TRUE(THelpFile::fromBytes(smallFile()));
  struct Case {
    const char* what;
    size_t at;  // SIZE_MAX: the change is in `edit`
    int64_t value;
    int bytes;
  } cases[] = {
      {"wrong magic", 0, 'X', 1},
      {"index position past the end", 8, kFileSize, 4},
      {"index position huge", 8, 0x7FFFFFFF, 4},
      {"index position negative", 8, -1, 4},
      {"index position inside the header", 8, 4, 4},
      {"index position one byte off", 8, kIndexPos + 1, 4},
      {"index count past the end", kIndexCount, 0xFFFF, 2},
      {"index count short of the end", kIndexCount, 9, 2},
      {"index entry past the end", kIndexEntry3, 0x7FFFFFFF, 4},
      {"index entry inside a topic", kIndexEntry3, 13, 4},
      {"index entry at the index", kIndexEntry3, kIndexPos, 4},
      {"index class name", kIndexPos + 12, 'y', 1},
      {"topic pointer tag", 12, 0x01, 1},
      {"topic class name length", 14, 11, 1},
      {"topic class name", 15, 'X', 1},
      {"topic end marker", kTopicEnd, 0, 1},
      {"paragraph count huge", kParagraphCount, 0x7FFFFFFF, 4},
      {"paragraph count negative", kParagraphCount, -1, 4},
      {"paragraph count one too many", kParagraphCount, 2, 4},
      {"paragraph size past the topic", kParagraphSize, 0xFFFF, 2},
      {"reference count huge", kRefCount, 0x7FFFFFFF, 4},
      {"reference count negative", kRefCount, -1, 4},
      {"reference offset zero", kRefOffset, 0, 4},
      {"reference offset negative", kRefOffset, -5, 4},
      {"reference offset past the text", kRefOffset, 4, 4},
      {"reference offset huge", kRefOffset, 0x7FFFFFFF, 4},
      {"reference running past the text", kRefLength, 4, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from a new file, so a refusal comes from this one change.
    auto bytes = smallFile();
    put(bytes, c.at, c.value, c.bytes);
    std::string error;
    EXPECT_FALSE(THelpFile::fromBytes(bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }

  // These lengths are an empty file, one cut after the first field, one a byte short of the
  // 12-byte header, and the header alone.
  for (size_t len : {size_t{0}, size_t{4}, size_t{11}, size_t{12}}) {
    std::string error;
    EXPECT_FALSE(THelpFile::fromBytes(std::span(smallFile().data(), len), &error)) << len;
    EXPECT_FALSE(error.empty());
  }
  auto longer = smallFile();
  // The byte appended is the one that closes the index, so bytes after the end are refused even
  // when they look like part of the format.
  longer.push_back(']');
  EXPECT_FALSE(THelpFile::fromBytes(longer)) << "a byte after the index";
  EXPECT_FALSE(THelpFile::fromBytes(std::vector<uint8_t>(THelpFile::kMaxFileSize + 1)));
}

TEST(HelpFileDamage, HarmlessOddValuesAreRead) {
  struct Case {
    const char* what;
    size_t at;
    int64_t value;
    int bytes;
    // Tells whether context 3 must still have a topic. An entry of 0 or below takes the topic away
    // from the context but leaves it in the file, which is why the checks below can still look at
    // topics().at(0).
    bool hasTopic3;
  } cases[] = {
      {"index entry 0 means no topic", kIndexEntry3, 0, 4, false},
      {"negative index entry means no topic", kIndexEntry3, -7, 4, false},
      {"any non-zero wrap flag wraps", kWrapFlag, 7, 4, true},
      {"the size field is not checked", 4, 12345, 4, true},
      {"zero-length reference", kRefLength, 0, 1, true},
  };
  for (const auto& c : cases) {
    auto bytes = smallFile();
    put(bytes, c.at, c.value, c.bytes);
    std::string error;
    const auto file = THelpFile::fromBytes(bytes, &error);
    ASSERT_TRUE(file) << c.what << ": " << error;
    EXPECT_EQ(file->hasTopic(3), c.hasTopic3) << c.what;
    // The flag 7 has to come back as plain true, and the other changes must leave the paragraph's
    // kind alone.
    EXPECT_TRUE(file->topics().at(0).paragraphs.at(0).wrap) << c.what;
    EXPECT_EQ(problemOf(*file), "") << c.what;
  }
  // A file without topics is valid: every context gets the substitute.
  const auto empty = THelpFile::fromBytes(*encodeHelpFile({}, std::vector<int>(10, -1), HelpIntWidth::Bits16));
  // With no topics and ten unused entries the file still loads, and a lookup gives the substitute
  // topic instead of failing.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->getTopic(0), THelpFile::invalidTopic());
}

TEST(HelpFileDamage, OpenReportsFilesThatCannotBeRead) {
  // The process id in the name keeps test programs that run at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("helpfile-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The second path is the directory itself, which exists but cannot be read as a file.
  for (const auto& path : {dir / "missing.hlp", dir}) {
    std::string error;
    EXPECT_FALSE(THelpFile::open(path.string(), &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
  const auto empty = dir / "empty.hlp";
  // Opening and closing the stream is enough to create a file of zero bytes.
  std::ofstream(empty).close();
  std::string error;
  EXPECT_FALSE(THelpFile::open(empty.string(), &error));
  EXPECT_NE(error.find("too short"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// HOMHELP.HLP as a FIFO, a terminal or a directory: refused at once, without reading.
TEST(HelpFileDamage, OpenRefusesSpecialFilesWithoutWaiting) {
  const auto dir = std::filesystem::temp_directory_path() / ("helpfile-special-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "HOMHELP.HLP").string();
  for (SpecialFile::Kind kind : SpecialFile::kinds) {
    SpecialFile special(path, kind);
    // Opening a FIFO for reading normally blocks until a writer appears, so the call runs under
    // finishesWith instead of directly in the test.
    EXPECT_TRUE(finishesWith([&] {
      std::string error;
      // Both conditions are needed: a refusal without a reason counts as a failure.
      return !THelpFile::open(path, &error) && !error.empty();
    })) << special.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
