// lumvera-helpc: compiles a help source (".topic" syntax) into a help file ("FBHF").
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "helpsource.h"
#include "helpwriter.h"
#include "platform/command_line.h"
#include "platform/file_io.h"
#include "version.h"

namespace {

// Far more than any help source; a bound all the same.
constexpr std::size_t kMaxSourceBytes = 64 * 1024 * 1024;

// The numbers in this text are typed by hand. The first context 3 follows from
// kFirstContextCounter and 16379 is kMaxHelpContext, so a change there must be made here too.
constexpr std::string_view kUsage = R"(usage: lumvera-helpc [options] SOURCE [OUTPUT]

Compiles the help source SOURCE into the help file OUTPUT (default: SOURCE with the
extension .HLP).

Options:
  --16            write 2-byte INT fields, as 16-bit DOS compilers did (default)
  --32            write 4-byte INT fields (32-bit layout)
  --utf8          SOURCE is UTF-8: convert its texts to the program's code page
                  (CP437 with 0x8F = A acute, 0x93 = o double acute, 0x96 = u double
                  acute); a character the code page lacks is an error. Without this
                  option the source bytes are code-page bytes and are copied unchanged.
  --symbols FILE  also write a C++ header with one constant hcName = context per name
  -h, --help      show this text
  --version       show the version

Source syntax:
  .topic Name[=number][, Name[=number]]...
                  starts a topic; all names denote it. A name without =number gets
                  the previous number + 1 (the first one 3). Numbers go up to 16379.
  ; ...           a comment line
  text            a line starting with a non-blank: wrapped paragraph (lines joined)
   text           a line starting with a space: pre-formatted paragraph (kept as is)
                  An empty line, a change of kind or the next .topic ends a paragraph.
  {text}          cross reference to the topic named text; {text:Name} to Name.
                  {{ is a literal {; inside a reference :: and }} are : and }.
  A reference to a name that no topic defines gets the target -1 (a warning).
  A byte 0x1A ends the source.

Messages name the source line (SOURCE:LINE: error: ...). Exit status: 0 written (perhaps
with warnings), 1 errors in the source (nothing written), 2 usage or file error.
)";

// Hands back the exit status, so a caller can print and leave in one return statement.
int usageError(const std::string& message) {
  std::cerr << "lumvera-helpc: " << message << "\n(see lumvera-helpc --help)\n";
  return 2;
}

// What the system said, for a message: ": No such file or directory".
std::string why(const platform::Error& e) {
  // These three codes get fixed texts and do not look at sysErrno; the others use the system's own
  // words.
  if (e.code == platform::ErrorCode::NotRegularFile) return ": not a regular file";
  if (e.code == platform::ErrorCode::TooLarge) return ": too large";
  if (e.code == platform::ErrorCode::UnsafeLink) return ": another user's link in a shared directory";
  const std::string reason = platform::systemReason(e.sysErrno);
  // With no reason known the message simply ends after the file name.
  return reason.empty() ? "" : ": " + reason;
}

// Turns a topic name Intro with context 3 into "constexpr int hcIntro = 3;". The compiler admits
// just letters, digits and '_' in names and refuses a second definition, so the constants are
// valid and distinct. The comment at the top of the header names the source without its folder.
std::string symbolHeader(const CompiledHelp& help, const std::string& source) {
  std::string h = "// Help contexts of " + std::filesystem::path(source).filename().string() +
                  ", written by lumvera-helpc.\n#pragma once\n\n";
  for (const auto& s : help.symbols) h += "constexpr int hc" + s.name + " = " + std::to_string(s.context) + ";\n";
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  bool wantHelp = false, version = false, bits16 = false, bits32 = false, utf8 = false;
  std::string symbols;
  std::vector<std::string> files;
  platform::CommandLine line({
      .unknownOption = [](const std::string& a) { return "unknown option " + a; },
      .needsValue = [](const std::string& a) { return a + " needs a file name"; },
      .takesNoValue = [](const std::string& a) { return a + " takes no value"; },
      .unexpectedArgument = [](const std::string&) { return std::string("too many arguments"); },
  });
  line.addFlag("-h,--help", wantHelp);
  line.addFlag("--version", version);
  line.addFlag("--16", bits16);
  line.addFlag("--32", bits32);
  line.addFlag("--utf8", utf8);
  line.addValue("--symbols", [&](const std::string& v) {
    symbols = v;
    return std::string();
  });
  line.addArguments("files", files);
  // An empty text means that the command line was understood. This comes before --help and
  // --version, so a wrong option is reported even beside them.
  if (std::string error = line.parse(std::vector<std::string>(argv, argv + argc)); !error.empty())
    return usageError(error);
  // Answered before the files are checked, so neither --help nor --version needs a SOURCE.
  if (wantHelp) {
    std::cout << kUsage;
    return 0;
  }
  if (version) {
    std::cout << "lumvera-helpc " << kLumveraVersion << '\n';
    return 0;
  }
  if (files.size() > 2) return usageError("too many arguments");
  // When both widths are given, --32 wins.
  const HelpIntWidth width = bits32 ? HelpIntWidth::Bits32 : HelpIntWidth::Bits16;  // --16 is the default
  const std::string source = files.empty() ? "" : files[0];
  std::string output = files.size() > 1 ? files[1] : "";
  // An empty argument is treated like a missing one.
  if (source.empty()) return usageError("no source file given");
  // "doc/help.txt" gives "doc/help.HLP", and a name without an extension gets one added.
  if (output.empty()) output = std::filesystem::path(source).replace_extension(".HLP").string();
  // Without an OUTPUT, a source that already ends in .HLP would be given its own name here.
  if (output == source) return usageError("the output would overwrite the source");

  // A source above the bound is an error, not a shortened text, so half a help is not compiled by
  // mistake.
  const platform::FileBytes read = platform::readWholeFile(source, kMaxSourceBytes);
  if (read.error) {
    std::cerr << "lumvera-helpc: cannot read " << platform::shownText(source) << why(read.error) << '\n';
    return 2;
  }
  const std::string& text = read.bytes;
  const CompiledHelp help = compileHelpSource(text, utf8, width);
  for (const auto& d : help.diagnostics) {
    std::cerr << source;
    if (d.line > 0) std::cerr << ':' << d.line;
    std::cerr << (d.error ? ": error: " : ": warning: ") << d.message << '\n';
  }
  // Leaves before any output is opened, so an earlier help file stays as it was.
  if (!help.ok()) return 1;

  std::string error;
  // The compiler has already checked every topic with the same width, and its index fits the
  // 16-bit count. What can still fail here is the total size.
  const auto bytes = encodeHelpFile(help.topics, help.index, width, &error);
  if (!bytes) {
    std::cerr << source << ": error: " << error << '\n';
    return 1;
  }
  // Each output replaces its file as a whole, or leaves it as it was.
  const std::string_view helpBytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The help file goes first. If the header then fails, the new help file is already in place and
  // the exit status is still 2.
  if (const platform::Error e = platform::writeFileAtomically(output, helpBytes)) {
    std::cerr << "lumvera-helpc: cannot write " << platform::shownText(output) << why(e) << '\n';
    return 2;
  }
  // Without --symbols a default Error is used, which counts as success, so nothing is written and
  // the block is skipped.
  if (const platform::Error e =
          symbols.empty() ? platform::Error() : platform::writeFileAtomically(symbols, symbolHeader(help, source))) {
    std::cerr << "lumvera-helpc: cannot write " << platform::shownText(symbols) << why(e) << '\n';
    return 2;
  }
  return 0;
}
