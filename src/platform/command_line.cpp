#include "platform/command_line.h"

#include <algorithm>

namespace platform {

CommandLine::CommandLine(UsageWords words) : words_(std::move(words)) {
  app_.set_help_flag();  // the programs print their own help text
  app_.allow_extras();   // left-over arguments are reported in the program's words
}

CLI::Option* CommandLine::addFlag(const std::string& names, bool& set) {
  CLI::Option* option = app_.add_flag(names, set);
  for (const std::string& longName : option->get_lnames()) flags_.insert("--" + longName);
  return option;
}

CLI::Option* CommandLine::addValue(const std::string& name, const ValueTaker& take) {
  valued_.insert(name);
  auto* option = app_.add_option_function<std::string>(name, [name, take](const std::string& value) {
    if (std::string reason = take(value); !reason.empty()) throw CLI::ValidationError(name, reason);
  });
  return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* CommandLine::addArguments(const std::string& name, std::vector<std::string>& words) {
  return app_.add_option(name, words);
}

// With flags refused a value before CLI11 sees them, its one mismatch left is a missing
// value, and it names the option first: "--port: 1 required TEXT missing".
std::string CommandLine::missingValue(const std::string& what) const {
  const std::string name = what.substr(0, what.find(':'));
  return valued_.count(name) ? words_.needsValue(name) : what;
}

std::string CommandLine::parse(const std::vector<std::string>& args) {
  // CLI11 takes the arguments last first. It would read "--flag=true" as the flag and
  // drop an empty "--name=" to take the next argument as the value: neither here.
  std::vector<std::string> reversed;
  bool positional = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    positional = positional || arg == "--";
    const size_t eq = arg.find('=');
    const std::string name = positional || arg.rfind("--", 0) != 0 ? "" : arg.substr(0, eq);
    if (eq != std::string::npos && flags_.count(name)) return words_.takesNoValue(name);
    if (eq == arg.size() - 1 && valued_.count(name)) {
      reversed.push_back(name);
      reversed.emplace_back();
    } else {
      reversed.push_back(arg);
    }
  }
  std::reverse(reversed.begin(), reversed.end());
  try {
    app_.parse(reversed);
  } catch (const CLI::ValidationError& e) {
    return e.what();
  } catch (const CLI::ArgumentMismatch& e) {
    return missingValue(e.what());
  } catch (const CLI::Error& e) {
    return e.what();
  }
  for (const std::string& extra : app_.remaining()) {
    if (extra == "--") continue;
    if (extra.size() > 1 && extra[0] == '-') return words_.unknownOption(extra.substr(0, extra.find('=')));
    return words_.unexpectedArgument(extra);
  }
  return {};
}

std::string CommandLine::firstWord(const std::vector<std::string>& args) const {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return i + 1 < args.size() ? args[i + 1] : "";
    if (arg.size() < 2 || arg[0] != '-') return arg;
    if (arg.find('=') == std::string::npos && valued_.count(arg)) ++i;  // its value
  }
  return {};
}

}  // namespace platform
