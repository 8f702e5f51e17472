// The program's own help file as the build makes it from help/homhelp.txt.
#include <gtest/gtest.h>

#include <set>

#include "help_fixtures.h"
#include "tv/helplayout.h"

using helptest::cp;

namespace {

// Checks the built help file through the same reader and layout code that a viewer would use. Each
// test opens the file afresh through one helper, then looks topics up by context number, so the
// tests share no state and can run in any order. Between them they pin down which contexts exist,
// how topics link to each other, how wide their lines get and which words they contain.
const std::string kHelpFile = std::string(LUMVERA_BINARY_DIR) + "/HOMHELP.HLP";

THelpFile programHelp() {
  std::string error;
  auto file = THelpFile::open(kHelpFile, &error);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. The
  // failure is recorded, and the sample stands in so that the caller still gets a file to read.
  EXPECT_TRUE(file) << kHelpFile << ": " << error;
  return file ? *file : *THelpFile::fromBytes(helptest::fixture("SAMPLE2.HLP"));
}

TEST(ProgramHelp, HasATitledTopicForEveryContextOfTheProgram) {
  const THelpFile help = programHelp();
  EXPECT_EQ(help.intWidth(), HelpIntWidth::Bits16);
  const std::pair<int, const char*> titles[] = {
      {0, " Lumvera - általános súgó"}, {3, " Vezérlő panel"},           {4, " Billentyűk"},     {5, " Adatfájlok"},
      {6, " Zóna beállítása"},          {7, " Soros port konfiguráció"}, {8, " Mikrogép ablak"},
  };
  for (const auto& [context, title] : titles) {
    ASSERT_TRUE(help.hasTopic(context)) << context;
    EXPECT_EQ(layoutHelpTopic(help.getTopic(context), 46).lines.at(0), cp(title)) << context;
  }
  // Gaps in the numbering, and the number just past the last topic, must report no topic.
  for (int context : {1, 2, 9}) EXPECT_FALSE(help.hasTopic(context)) << context;
}

TEST(ProgramHelp, ReferencesLeadToTopicsAndLinesFitTheWindow) {
  const THelpFile help = programHelp();
  std::set<int> referenced;
  for (int context = 0; context < static_cast<int>(help.index().size()); ++context) {
    if (!help.hasTopic(context)) continue;
    const HelpTopic topic = help.getTopic(context);
    EXPECT_FALSE(topic.refs.empty()) << context;
    for (const auto& r : topic.refs) {
      EXPECT_TRUE(help.hasTopic(r.target)) << context << " refers to " << r.target;
      referenced.insert(r.target);
    }
    for (const auto& line : layoutHelpTopic(topic, 46).lines)
      EXPECT_LE(line.size(), 46u) << context << ": " << platform::cpToUtf8(line);
  }
  // Equality works both ways: a topic that no reference reaches fails here, as does a new one
  // missing from this set.
  EXPECT_EQ(referenced, (std::set<int>{0, 3, 4, 5, 6, 7, 8}));
}

TEST(ProgramHelp, NamesTheButtonsAsTheScreenShowsThem) {
  const THelpFile help = programHelp();
  // Spellings such as "kiolvasasa" must match the help text exactly; correcting one only here
  // fails the test.
  const std::pair<int, std::vector<const char*>> buttons[] = {
      {3, {"Nappali tartomány adatai", "Éjjeli tartomány adatai", "File kezelés", "Vissza"}},
      {8,
       {"Pontos idö letöltése", "Pontos idö kiolvasasa", "Vezérlö adatok feltöltése", "Vezérlö adatok kiolvasása",
        "Hömérséklet beolvasás", "Soros port konfiguráció", "Vissza"}},
      {6, {"99.5", "0.5", "1 °C", "egy óra"}},
      {7, {"hom.cfg", "9600", "COM 4", "páratlan"}},
  };
  for (const auto& [context, texts] : buttons) {
    const std::string text = help.getTopic(context).text();
    for (const char* t : texts) EXPECT_NE(text.find(cp(t)), std::string::npos) << context << ": " << t;
  }
}

}  // namespace
