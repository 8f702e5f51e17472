// Laying a topic out for a width: breaking wrapped paragraphs, keeping pre-formatted
// lines, and placing cross references on the lines.
#include <gtest/gtest.h>

#include "help_fixtures.h"
#include "tv/helplayout.h"

using helptest::cp;

namespace {

// Tests layoutHelpTopic on small topics written in the code, without any help file. topicOf and
// cpLines convert the input and the expected lines in the same way, so '~' means the unbreakable
// blank on both sides. The tests cover first the breaking of lines, then the place of a reference
// on them, and last the references that have to be dropped.
HelpTopic topicOf(std::vector<HelpParagraph> paragraphs, std::vector<HelpCrossRef> refs = {}) {
  for (auto& p : paragraphs) p.text = cp(p.text);
  return {std::move(paragraphs), std::move(refs)};
}

// Takes its argument by value, so the case tables stay as written.
std::vector<std::string> cpLines(std::vector<std::string> lines) {
  for (auto& l : lines) l = cp(l);
  return lines;
}

// With "abcd  ef " and width 4, the first line takes "abcd", the break uses up one blank, and the
// second blank opens the next line. In "aa~bb cc " the first four bytes hold no blank to break at,
// so the text is cut there and the next line is "b cc".
TEST(HelpLayout, BreaksWrappedParagraphsAndKeepsPreformattedLines) {
  struct Case {
    const char* what;
    bool wrap;
    const char* text;  // '~' = 0xFF
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"blank right after the width: break there", true, "aaa bbb ccc ", 7, {"aaa bbb", "ccc"}},
      {"back to the last blank", true, "aaaa bbbb ", 6, {"aaaa", "bbbb"}},
      {"a word longer than the width is cut", true, "abcdefghij ", 4, {"abcd", "efgh", "ij"}},
      {"one blank consumed: a double space starts a line", true, "abcd  ef ", 4, {"abcd", " ef"}},
      {"0xFF is no break", true, "aa~bb cc ", 4, {"aa~b", "b cc"}},
      {"tab is a blank", true, "aaa\tbbb ", 3, {"aaa", "bbb"}},
      {"a line may fill the width", true, "abcd efgh ", 4, {"abcd", "efgh"}},
      {"line feeds first, then wrap", true, "\n\nab cd\nef ", 80, {"", "", "ab cd", "ef"}},
      {"pre-formatted lines are never wrapped", false, "  a long line here\nx\n", 5, {"  a long line here", "x"}},
      {"trailing blanks are not shown", false, "abc   \n\t\n", 10, {"abc", ""}},
      {"width below 1 counts as 1", true, "ab ", 0, {"a", "b"}},
      {"negative width counts as 1", true, "ab ", -7, {"a", "b"}},
      {"empty paragraph gives no line", true, "", 10, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layoutHelpTopic(topicOf({{c.wrap, c.text}}), c.width).lines, cpLines(c.lines)) << c.what;
  }
}

TEST(HelpLayout, PlacesReferencesOnTheirLineAndColumn) {
  struct Case {
    const char* what;
    std::vector<HelpParagraph> paragraphs;
    int width;
    // Note the different orders: a reference is target, offset, length, while its place is line,
    // column, length, target. Offsets start at 1, lines and columns at 0.
    HelpCrossRef ref;
    HelpRefPlace place;
  } cases[] = {
      {"offsets count over all paragraphs",
       {{false, "title\n"}, {true, "\nsee ab now "}},
       20,
       {7, 12, 2},
       {2, 4, 2, 7}},
      {"after a break blank", {{true, "aaaa bbbb "}}, 4, {3, 6, 4}, {1, 0, 4, 3}},
      {"first byte after a line feed", {{false, "x\nyz\n"}}, 10, {5, 3, 2}, {1, 0, 2, 5}},
      {"on the line feed itself: the line it ends", {{false, "ab\ncd\n"}}, 10, {5, 3, 1}, {0, 2, 1, 5}},
      {"on a break blank: the line before it", {{true, "aaaa bbbb "}}, 4, {5, 5, 1}, {0, 4, 1, 5}},
      {"a cut word keeps its whole length on its first line", {{true, "abcdefgh "}}, 3, {-1, 2, 6}, {0, 1, 6, -1}},
      {"second line of a wrapped paragraph", {{true, "one two three "}}, 7, {9, 9, 5}, {1, 0, 5, 9}},
  };
  for (const auto& c : cases) {
    const HelpLayout layout = layoutHelpTopic(topicOf(c.paragraphs, {c.ref}), c.width);
    EXPECT_EQ(layout.refs, std::vector<HelpRefPlace>{c.place}) << c.what;
  }
}

// The text has 4 bytes, so the offsets 0, 5 and 99 fall outside and are dropped without an error.
// Offset 2 stays and lands in column 1.
TEST(HelpLayout, LeavesOutReferencesOutsideTheText) {
  const HelpTopic topic = topicOf({{true, "abc "}}, {{1, 0, 1}, {2, 2, 1}, {3, 5, 1}, {4, 99, 1}});
  const HelpLayout layout = layoutHelpTopic(topic, 10);
  EXPECT_EQ(layout.refs, (std::vector<HelpRefPlace>{{0, 1, 1, 2}}));
  // Without paragraphs there is no byte to point at, so even offset 1 is dropped.
  EXPECT_TRUE(layoutHelpTopic(topicOf({}, {{1, 1, 1}}), 10).refs.empty());
}

}  // namespace
