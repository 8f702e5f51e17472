// The reader against the fixtures: every topic, its paragraphs and cross references, in
// both integer widths; and the writer reproducing the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "help_fixtures.h"
#include "helpc/helpwriter.h"
#include "tv/helplayout.h"

using helptest::cp;
using helptest::fixture;

namespace {

// Checks what the reader delivers for the stored fixtures and that the writer turns the result
// back into the same bytes. openFixture loads a file by name, and the tests compare its index,
// paragraphs, references and finished layout with values written out by hand. Nearly the same
// expectations are run on the 32-bit and the 16-bit file of a sample, so a difference between the
// widths shows up at once. Expected texts are in UTF-8 and pass through cp before they are
// compared, because offsets and columns count code-page bytes.
THelpFile openFixture(const std::string& name) {
  std::string error;
  auto file = THelpFile::open(helptest::fixturePath(name), &error);
  EXPECT_TRUE(file) << name << ": " << error;
  // The failed expectation has already marked the test; another fixture is returned so that the
  // caller has a file to work with.
  return file ? *file : *THelpFile::fromBytes(fixture("SAMPLE2.HLP"));
}

// Both widths of each fixture hold the same topics.
using FixturePair = std::array<const char*, 2>;
// The 32-bit file comes first. The comparison of the two widths relies on this order.
const FixturePair kSample1 = {"SAMPLE1.HLP", "SAMPLE1_16.HLP"};
const FixturePair kSample2 = {"SAMPLE2.HLP", "SAMPLE2_16.HLP"};

TEST(HelpFileFixtures, OpenInTheirWidthWithTheirIndex) {
  struct Case {
    const char* name;
    HelpIntWidth width;
    // The index is larger than the highest context in use: 10 entries for contexts up to 8, and 20
    // for contexts up to 13.
    size_t indexSize;
    std::vector<int> contextsWithTopic;
  } cases[] = {
      {"SAMPLE1.HLP", HelpIntWidth::Bits32, 10, {0, 3, 4, 5, 6, 7, 8}},
      {"SAMPLE1_16.HLP", HelpIntWidth::Bits16, 10, {0, 3, 4, 5, 6, 7, 8}},
      {"SAMPLE2.HLP", HelpIntWidth::Bits32, 20, {12, 13}},
      {"SAMPLE2_16.HLP", HelpIntWidth::Bits16, 20, {12, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const THelpFile file = openFixture(c.name);
    EXPECT_EQ(file.intWidth(), c.width);
    EXPECT_EQ(file.index().size(), c.indexSize);
    // The range goes three past both ends of the index, so negative and too large contexts must
    // answer "no topic" and not read outside it.
    for (int ctx = -3; ctx < static_cast<int>(c.indexSize) + 3; ++ctx) {
      const bool expected = std::count(c.contextsWithTopic.begin(), c.contextsWithTopic.end(), ctx);
      EXPECT_EQ(file.hasTopic(ctx), expected) << "context " << ctx;
    }
  }
}

// The second row for context 5 uses width 12. There "time~program" fills the line exactly, and the
// full stop after it, with no blank to break at, is cut off onto a line of its own.
struct Rendering {
  int context;
  int width;
  std::vector<std::string> lines;        // UTF-8, '~' = 0xFF
  std::vector<std::array<int, 4>> refs;  // line (1-based), column, length, target
};

// What the viewer showed for each topic (widths 46 and 12).
const Rendering kRenderings[] = {
    {0,
     46,
     {" General help", " ════════════", "This page appears when no more specific help",
      "exists. The highlighted words are cross", "references: press Tab or Shift+Tab to select",
      "one and Enter to open it.", "", "Each zone has its own page: see first~zone and",
      "second~zone. The Keys page lists the keys.", "", " Page        Context", " Keys          3", " Schedule      6",
      "", "Press Esc to close the help window."},
     {{8, 32, 10, 4}, {9, 0, 11, 5}, {9, 17, 4, 3}, {12, 1, 4, 3}, {13, 1, 8, 6}}},
    {3,
     46,
     {" Keys", " ────", " F1          Help for the current item", " Tab         Next cross reference",
      " Shift+Tab   Previous cross reference", " Enter       Follow the selected reference",
      " Esc         Close the help window", "", "Back to the general~help."},
     {{9, 12, 12, 0}}},
    {4,
     46,
     {" Zone 1", " ──────", "Zone 1 has its own set point, shown in °C. The",
      "allowed range is 5 to 30 °C. See also Zone~2.", "", "Test letters: ä ö ü Ä Ö Ü ß and the degree",
      "sign °. Braces are written doubled in the", "source: {like this}."},
     {{4, 38, 6, 5}}},
    {5,
     46,
     {" Zone 2", " ──────", "Zone 2 works like Zone~1 but has a separate", "time~program."},
     {{3, 18, 6, 4}, {4, 0, 12, 6}}},
    {6,
     46,
     {" Time program", " ────────────", "A time program divides each day into periods.",
      "This first paragraph is written as one long", "source line so that the viewer, not the",
      "compiler, has to break it into several lines", "that fit the width of the help window.", "",
      "A second paragraph follows after one blank", "line. It is made of three short source lines",
      "that the compiler joins into one wrapped", "paragraph.", "", "", "This third paragraph follows two blank lines.",
      "", "Related: Units, Keys."},
     {{17, 9, 5, 7}, {17, 16, 4, 3}}},
    {7,
     46,
     {" Units", " ─────", "Temperatures are given in degrees Celsius", "(°C).", " Symbol   Meaning",
      " °C       degree Celsius", " K        kelvin (differences)", "Wrapped text again, directly after the table."},
     {}},
    {8,
     46,
     {" About", " ─────", "Sample help file for testing. See NoContext", "and Keys."},
     {{3, 34, 9, 0}, {4, 4, 4, 3}}},
    {5,
     12,
     {" Zone 2", " ──────", "Zone 2 works", "like Zone~1", "but has a", "separate", "time~program", "."},
     {{4, 5, 6, 4}, {7, 0, 12, 6}}},
    {12,
     46,
     {"This file holds a single topic made of one", "long wrapped paragraph. It is longer than two",
      "hundred and fifty-five bytes on purpose, so", "that the paragraph size needs both bytes of",
      "its length field. The help compiler joins the", "source lines with single spaces and the viewer",
      "breaks the text again at word boundaries to", "fit the window. A reference to this very page",
      "looks like Overview, and a reference to a page", "that does not exist looks like missing~page;",
      "the compiler warns about it but still writes", "the file. The topic is reachable through two",
      "context numbers, twelve and thirteen, which", "share one entry position in the index, while",
      "every other context number of the index is", "unused. The text ends here, after a few more",
      "words to make it long enough."},
     {{9, 11, 8, 12}, {10, 31, 12, -1}}},
};

TEST(HelpFileFixtures, EveryTopicLaysOutAsTheViewerShowedIt) {
  for (const auto& r : kRenderings) {
    // Context 12 exists only in the second sample; the other contexts listed are those of the
    // first.
    for (const char* name : r.context == 12 ? kSample2 : kSample1) {
      SCOPED_TRACE(std::string(name) + " context " + std::to_string(r.context) + " width " + std::to_string(r.width));
      const HelpLayout layout = layoutHelpTopic(openFixture(name).getTopic(r.context), r.width);
      std::vector<std::string> expectedLines;
      // A character such as the degree sign is two bytes in UTF-8 but one in the code page. In the
      // Zone 1 topic this puts the reference in "allowed range is 5 to 30 °C. See also Zone~2." at
      // column 38.
      for (const auto& l : r.lines) expectedLines.push_back(cp(l));
      EXPECT_EQ(layout.lines, expectedLines);
      std::vector<HelpRefPlace> expectedRefs;
      for (const auto& [line, column, length, target] : r.refs)
        expectedRefs.push_back({line - 1, column, length, target});
      EXPECT_EQ(layout.refs, expectedRefs);
    }
  }
}

TEST(HelpFileFixtures, CrossReferencesPointAtTheirHighlightedBytes) {
  struct Case {
    int context;
    int target;
    // Counts bytes from 1 over all paragraphs of the topic. In context 0 the first two paragraphs
    // take 28 and 156 bytes and 33 more come before "first~zone", which gives 218.
    int offset;
    int length;
    const char* bytes;  // '~' = 0xFF
  } sample1[] =
      {
          {0, 4, 218, 10, "first~zone"}, {0, 5, 233, 11, "second~zone"}, {0, 3, 250, 4, "Keys"},
          {0, 3, 299, 4, "Keys"},        {0, 6, 316, 8, "Schedule"},     {3, 0, 215, 12, "general~help"},
          {4, 5, 102, 6, "Zone~2"},      {5, 4, 35, 6, "Zone~1"},        {5, 6, 61, 12, "time~program"},
          {6, 7, 442, 5, "Units"},       {6, 3, 449, 4, "Keys"},         {8, 0, 49, 9, "NoContext"},
          {8, 3, 63, 4, "Keys"},
      },
    sample2[] = {
        {12, 12, 372, 8, "Overview"},
        {12, -1, 439, 12, "missing~page"},
        {13, 12, 372, 8, "Overview"},
        {13, -1, 439, 12, "missing~page"},
    };
  // The two tables have different lengths and so different types, which is why the parameter is
  // generic.
  auto check = [](const char* name, const auto& cases) {
    const THelpFile file = openFixture(name);
    // Counts the rows met so far for each context. The rows must therefore stand in the order of
    // the topic's references: the third row of context 0 is compared with refs[2].
    std::map<int, size_t> seen;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " context " + std::to_string(c.context));
      const HelpTopic topic = file.getTopic(c.context);
      const size_t i = seen[c.context]++;
      // This leaves only the lambda, so the remaining files are still checked.
      ASSERT_LT(i, topic.refs.size());
      EXPECT_EQ(topic.refs[i], (HelpCrossRef{c.target, c.offset, static_cast<uint8_t>(c.length)}));
      // The offset is moved to a start from 0, so 218 with length 10 reads the bytes from 217 on.
      EXPECT_EQ(topic.text().substr(static_cast<size_t>(c.offset - 1), static_cast<size_t>(c.length)), cp(c.bytes));
    }
    // The row count must equal the number of references in the topic, which catches references
    // that the table does not list. Contexts without a row are not looked at.
    for (const auto& [context, count] : seen) EXPECT_EQ(file.getTopic(context).refs.size(), count);
  };
  for (const char* name : kSample1) check(name, sample1);
  // Contexts 12 and 13 share one topic, so the table expects the same two references under each.
  for (const char* name : kSample2) check(name, sample2);
}

TEST(HelpFileFixtures, ParagraphsKeepTheirKindAndStoredWhitespace) {
  for (const char* name : kSample1) {
    SCOPED_TRACE(name);
    const HelpTopic t = openFixture(name).getTopic(0);
    // The indices up to 4 used below need five paragraphs.
    ASSERT_EQ(t.paragraphs.size(), 5u);
    // The sizes count stored bytes, including line feeds and the blanks from joined source lines.
    // The last paragraph is a line feed, 35 characters and a closing blank: 37.
    const std::pair<size_t, bool> shape[] = {{28, false}, {156, true}, {91, true}, {56, false}, {37, true}};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(t.paragraphs[i].text.size(), shape[i].first) << i;
      EXPECT_EQ(t.paragraphs[i].wrap, shape[i].second) << i;
    }
    // The blank source line before the paragraph is kept as its leading line feed, and the end of
    // its last source line as a blank.
    EXPECT_EQ(t.paragraphs[4].text, "\nPress Esc to close the help window. ");
    // A pre-formatted paragraph keeps the real line end where a wrapped one has a blank.
    EXPECT_EQ(t.paragraphs[3].text.back(), '\n');
  }
}

TEST(HelpFileFixtures, ContextsWithoutTopicGiveTheSubstitute) {
  const HelpTopic substitute = THelpFile::invalidTopic();
  ASSERT_EQ(substitute.paragraphs.size(), 1u);
  EXPECT_FALSE(substitute.paragraphs[0].wrap);
  // The leading line feed is what produces the empty first line in the layout checked below.
  EXPECT_EQ(substitute.paragraphs[0].text, "\n No help available in this context.");
  EXPECT_TRUE(substitute.refs.empty());
  EXPECT_EQ(layoutHelpTopic(substitute, 46).lines,
            (std::vector<std::string>{"", " No help available in this context."}));

  for (const char* name : {"SAMPLE1.HLP", "SAMPLE1_16.HLP", "SAMPLE2.HLP"})
    for (int ctx : {INT_MIN, -1, 1, 2, 9, 10, 20, 65535, INT_MAX})
      EXPECT_EQ(openFixture(name).getTopic(ctx), substitute) << name << " context " << ctx;
  // Context 0 is tested apart from the loop because the first sample has a topic there.
  EXPECT_EQ(openFixture("SAMPLE2.HLP").getTopic(0), substitute);
}

TEST(HelpFileFixtures, WriterReproducesEachFixtureByteForByte) {
  for (const char* name : {"SAMPLE1.HLP", "SAMPLE1_16.HLP", "SAMPLE2.HLP", "SAMPLE2_16.HLP"}) {
    SCOPED_TRACE(name);
    const THelpFile file = openFixture(name);
    std::string error;
    // Topics, index and width all come from the reader, so this also shows that reading loses
    // nothing the writer needs.
    const auto bytes = encodeHelpFile(file.topics(), file.index(), file.intWidth(), &error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(*bytes, fixture(name));
  }
}

TEST(HelpFileFixtures, BothWidthsHoldTheSameTopics) {
  for (const FixturePair& pair : {kSample1, kSample2}) {
    const THelpFile wide = openFixture(pair[0]);
    const THelpFile narrow = openFixture(pair[1]);
    EXPECT_EQ(wide.topics(), narrow.topics());
    // The entries are topic positions and not file positions, so they agree although the topics
    // lie at different bytes in the two files.
    EXPECT_EQ(wide.index(), narrow.index());
  }
}

}  // namespace
