/*
 * Supplies the Hungarian usage-error wording as callbacks that each splice the offending argument
 * into a sentence, and builds the version line from the program name and kLumveraVersion.
 */
#include "report/program_words.h"

#include "version.h"

namespace report {

platform::UsageWords usageWords() {
  return {
      .unknownOption = [](const std::string& a) { return "ismeretlen kapcsoló: " + a; },
      .needsValue = [](const std::string& a) { return "a " + a + " kapcsolóhoz érték kell"; },
      .takesNoValue = [](const std::string& a) { return "a " + a + " kapcsolónak nincs értéke"; },
      .unexpectedArgument = [](const std::string& a) { return "fölösleges argumentum: " + a; },
  };
}

std::string versionText() { return std::string("lumvera ") + kLumveraVersion; }

}  // namespace report
