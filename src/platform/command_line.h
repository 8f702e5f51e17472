// Command-line parsing on CLI11 for the programs of the project, with the usage errors
// in each program's own words: CLI11 finds the options, their values and what is left
// over; the program names its options once, checks their values and words the errors.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// The usage errors the parser finds itself, worded by the program; each gets the
// option or argument as typed ("--bogus", "--port").
struct UsageWords {
  std::function<std::string(const std::string&)> unknownOption;
  std::function<std::string(const std::string&)> needsValue;
  std::function<std::string(const std::string&)> takesNoValue;
  std::function<std::string(const std::string&)> unexpectedArgument;
};

// Takes an option's value: stores it, or returns why it cannot ("" when it can).
using ValueTaker = std::function<std::string(const std::string& value)>;

class CommandLine {
 public:
  explicit CommandLine(UsageWords words);

  // A flag ("-h,--help"); "--flag=VALUE" is refused.
  CLI::Option* addFlag(const std::string& names, bool& set);
  // An option with one value, "--name VALUE" or "--name=VALUE" (also an empty one);
  // given twice, the last counts. A value `take` refuses is the usage error
  // "--name: reason".
  CLI::Option* addValue(const std::string& name, const ValueTaker& take);
  // Every argument that is no option, in order; those after "--" whatever they look like.
  CLI::Option* addArguments(const std::string& name, std::vector<std::string>& words);

  // Parses args (args[0], the program's name, is skipped) and returns the first usage
  // error, one line, or "" when the line was fine. Arguments nobody takes are errors.
  std::string parse(const std::vector<std::string>& args);
  // The first argument that is neither an option nor an option's value, "" without one:
  // a command word, found also on a line that parse() refuses.
  std::string firstWord(const std::vector<std::string>& args) const;

  CLI::App& app() { return app_; }

 private:
  std::string missingValue(const std::string& what) const;

  CLI::App app_;
  UsageWords words_;
  std::set<std::string> flags_, valued_;  // the long names: "--json", "--port"
};

}  // namespace platform
