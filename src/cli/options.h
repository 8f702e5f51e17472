// The command line: which job to run and with which port, line and output settings.
// Parsing only; the commands themselves are in commands.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/port_choice.h"

namespace cli {

enum class Command { None, Read, Save, Upload, SetClock, Show };

struct Options {
  Command command = Command::None;  // none: the full-screen program
  bool help = false;
  bool version = false;
  std::string file;  // save (may stay empty), upload, show
  std::optional<platform::PortChoice> port;
  int speedIndex = -1;   // -1: from hom.cfg
  int formatIndex = -1;  // -1: from hom.cfg
  bool json = false;
  int ifOffMinutes = -1;  // set-clock --if-off; -1: upload unconditionally
  bool force = false;     // upload even what the zone editor would refuse
  std::string tracePath;
};

struct Parsed {
  Options options;
  std::string error;  // a usage error, UTF-8, one line; empty when the line was fine
};

// argv[0] is the program's name and is skipped. Options may come before or after the
// command, as "--name value" or "--name=value"; "--" ends the options.
Parsed parseArguments(const std::vector<std::string>& args);

// Everything --help prints (UTF-8).
const std::string& usageText();
// The command's name as typed ("set-clock").
const char* commandName(Command c);

}  // namespace cli
