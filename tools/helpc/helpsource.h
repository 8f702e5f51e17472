// The help compiler's front end: help source text (".topic" syntax) to help topics and
// the context index, with diagnostics by source line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tv/helpfile.h"

struct HelpDiagnostic {
  int line = 0;  // 1-based source line, 0 = the file as a whole
  bool error = true;
  std::string message;
};

struct HelpSymbol {
  std::string name;
  int context = 0;
};

struct CompiledHelp {
  std::vector<HelpTopic> topics;    // in source order
  std::vector<int> index;           // per context number: position in topics or -1
  std::vector<HelpSymbol> symbols;  // in source order
  std::vector<HelpDiagnostic> diagnostics;
  bool ok() const;
};

// Highest context number a topic may get (the index must stay small for 16-bit readers).
constexpr int kMaxHelpContext = 16379;

// Compiles a help source. Its bytes are code-page bytes, or UTF-8 converted to the code
// page when `utf8` is set. The width only decides which values fit their fields.
CompiledHelp compileHelpSource(std::string_view source, bool utf8, HelpIntWidth width);
