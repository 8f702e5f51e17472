// The help compiler lumvera-helpc, run as a program: the fixture sources give the
// fixtures byte for byte; the source syntax; errors and warnings with their line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "help_fixtures.h"
#include "tv/helpfile.h"

using helptest::cp;
using helptest::fixture;
namespace fs = std::filesystem;

namespace {

// Runs the help compiler as a separate process and judges it by its exit status, its messages and
// the bytes of the file it writes. Each test gets a temporary directory of its own, writes a
// source there or takes a fixture, and passes it to the shell through compileFile, which gathers
// the result in a CompilerRun. compile adds the step of writing the source text, and
// compileAndRead goes on to load the output through THelpFile. The runs of one test share the same
// file names in that directory, so the result of a run has to be collected before the next one
// starts.
const std::string kCompiler = std::string(LUMVERA_BINARY_DIR) + "/tools/helpc/lumvera-helpc";

// The status stays -1 when the command did not exit normally. An absent output means that no file
// was there after the run, which differs from a file of zero bytes.
struct CompilerRun {
  int status = -1;
  std::string messages;                        // what the compiler wrote to stderr
  std::optional<std::vector<uint8_t>> output;  // the help file, if written
};

// GoogleTest builds a new object of this class for each test, so dir_ and the files in it are not
// carried over from one test to the next.
class Helpc : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable array and not a pointer to a literal.
    char tmpl[] = "/tmp/helpc-test-XXXXXX";
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // dir_.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The length comes from the view, and binary mode keeps line ends as given. The temporary stream
  // is closed at the end of the statement, so the bytes are in the file before the compiler
  // starts.
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Runs the compiler on `source` (a file path) with the options, output to out.hlp.
  CompilerRun compileFile(const std::string& options, const std::string& source) const {
    const std::string out = path("out.hlp");
    // The output name is the same for each run. Removing the old file first makes its presence
    // afterwards proof that this run wrote it.
    fs::remove(out);
    // Paths are put in single quotes for the shell, so they must not contain one themselves. The
    // options stay unquoted so that one string can carry several words; a path inside them needs
    // its own quotes.
    const std::string command =
        "'" + kCompiler + "' " + options + " '" + source + "' '" + out + "' 2> '" + path("messages.txt") + "'";
    CompilerRun run;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. An exit code of 2 has to be taken out
    // with WEXITSTATUS, which has a meaning only if WIFEXITED holds.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto messages = helptest::readBytes(path("messages.txt"));
    run.messages.assign(messages.begin(), messages.end());
    // A missing file is a normal outcome here, since the error tests expect it.
    if (fs::exists(out)) run.output = helptest::readBytes(out);
    return run;
  }

  CompilerRun compile(std::string_view text, const std::string& options = "") const {
    // The fixed name src.txt is what the expected messages and the symbol header refer to.
    write("src.txt", text);
    return compileFile(options, path("src.txt"));
  }

  // Compiles and reads the result back.
  THelpFile compileAndRead(std::string_view text, const std::string& options = "") const {
    const CompilerRun run = compile(text, options);
    // The messages are attached to the failure, so a rejected source shows the compiler's own
    // reason in the test log.
    EXPECT_EQ(run.status, 0) << run.messages;
    EXPECT_TRUE(run.output);
    std::string error;
    // Without output an empty byte vector goes to the reader, which refuses it, so the missing
    // file shows up as a failed expectation and not as access to an empty optional.
    auto file = THelpFile::fromBytes(run.output.value_or(std::vector<uint8_t>{}), &error);
    EXPECT_TRUE(file) << error;
    // A function that returns a value cannot use the ASSERT macros. After a failure it hands back
    // a known good fixture so that the caller can go on; the test has already been marked as
    // failed.
    return file ? *file : *THelpFile::fromBytes(fixture("SAMPLE2.HLP"));
  }

  fs::path dir_;
};

// SAMPLE1.TXT is compiled with no width option and with --16 against the same expected file, which
// fixes 16 bits as the default width.
TEST_F(Helpc, FixtureSourcesGiveTheFixturesByteForByte) {
  struct Case {
    const char* source;
    const char* options;
    const char* expected;
  } cases[] = {
      {"SAMPLE1.TXT", "--32", "SAMPLE1.HLP"},    {"SAMPLE1.TXT", "", "SAMPLE1_16.HLP"},
      {"SAMPLE1.TXT", "--16", "SAMPLE1_16.HLP"}, {"SAMPLE2.TXT", "--32", "SAMPLE2.HLP"},
      {"SAMPLE2.TXT", "", "SAMPLE2_16.HLP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.options);
    const CompilerRun run = compileFile(c.options, helptest::fixturePath(c.source));
    EXPECT_EQ(run.status, 0) << run.messages;
    // The lines below dereference the output, so its absence must end the test here.
    ASSERT_TRUE(run.output);
    EXPECT_EQ(*run.output, fixture(c.expected));
    const auto back = THelpFile::fromBytes(*run.output);
    ASSERT_TRUE(back);
    // Comparing the topics as read back adds a view of the content: if the bytes differ, this
    // tells whether the topics differ too.
    EXPECT_EQ(back->topics(), THelpFile::fromBytes(fixture(c.expected))->topics());
  }
}

// A reference to an unknown name does not stop the compiler: the status is 0 and the file is
// written, with -1 as the target.
TEST_F(Helpc, UnresolvedReferenceIsAWarningAndGetsTargetMinusOne) {
  const CompilerRun run = compileFile("", helptest::fixturePath("SAMPLE2.TXT"));
  EXPECT_EQ(run.status, 0);
  // The whole text is compared, so a second warning would fail too. The message carries the source
  // path just as it was given on the command line.
  EXPECT_EQ(run.messages,
            helptest::fixturePath("SAMPLE2.TXT") + ":11: warning: unresolved forward reference 'Missing'\n");
  // Context 12 has two references, and the unresolved one is the second, hence at(1).
  EXPECT_EQ(THelpFile::fromBytes(*run.output)->getTopic(12).refs.at(1).target, -1);
  // A source whose references all resolve must leave stderr empty.
  EXPECT_EQ(compileFile("", helptest::fixturePath("SAMPLE1.TXT")).messages, "");
}

TEST_F(Helpc, DosLineEndsAndEndOfFileByteChangeNothing) {
  const auto source = fixture("SAMPLE1.TXT");
  std::string dos;
  for (uint8_t b : source) {
    // The carriage return goes in before the line feed is copied, which turns each "\n" into
    // "\r\n".
    if (b == '\n') dos += '\r';
    dos += static_cast<char>(b);
  }
  // Byte 0x1A ends the source. If the compiler read on, Junk would add a topic at context 99 and
  // the output would no longer match the fixture.
  dos += "\x1A\r\n.topic Junk=99\r\nafter the end\r\n";
  const CompilerRun run = compile(dos, "--32");
  EXPECT_EQ(run.status, 0) << run.messages;
  // An optional equals a plain vector only when it holds a value, so a missing output fails here
  // without a separate check.
  EXPECT_EQ(run.output, fixture("SAMPLE1.HLP"));
}

// In the first case "{{" gives one brace, and "::" and "}}" inside the reference give ":" and "}".
// The stored text is "{x} a:b}c } ", where four bytes come before the reference, so it has offset
// 5 and length 5. The blank-line case shows that a blank line is kept as a line feed at the start
// of the paragraph after it.
TEST_F(Helpc, SourceSyntax) {
  struct Case {
    const char* what;
    const char* source;
    const char* options;
    // The context to look up need not be the first of its topic: the case with "A=4, B" reads 5,
    // the number B gets by counting on.
    int context;
    std::vector<HelpParagraph> paragraphs;  // texts in UTF-8, '~' = 0xFF
    // The values are target context, offset from 1 and length. In "see {the page:B}" the shown
    // text begins after four bytes and has eight, and B is context 4, which gives {4, 5, 8}.
    std::vector<HelpCrossRef> refs;
  } cases[] = {
      {"escaped braces and colons", ".topic A\n{{x} {a::b}}c:A} }\n", "", 3, {{true, "{x} a:b}c } "}}, {{3, 5, 5}}},
      {"keyword in any case, names share a topic", ".TOPIC A=4, B\nx\n", "", 5, {{true, "x "}}, {}},
      {"blank-only lines are blank lines", ".topic A\na\n  \t\nb\n", "", 3, {{true, "a "}, {true, "\nb "}}, {}},
      {"comments do not end a paragraph", ".topic A\na\n; note\nb\n", "", 3, {{true, "a b "}}, {}},
      {"blank lines after the title and at the end", ".topic A\n\n x\n\n\n", "", 3, {{false, "\n x\n"}}, {}},
      {"reference spaces become 0xFF",
       ".topic A\nsee {the page:B}\n.topic B\n",
       "",
       3,
       {{true, "see the~page "}},
       {{4, 5, 8}}},
      {"UTF-8 source to the code page",
       "\xEF\xBB\xBF.topic A\nVezérlő űrlap °C\n",
       "--utf8",
       3,
       {{true, "Vezérlő űrlap °C "}},
       {}},
      {"raw bytes are copied", ".topic A\n\x82\x93\xF8\n", "", 3, {{true, "\x82\x93\xF8 "}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const THelpFile file = compileAndRead(c.source, c.options);
    HelpTopic expected{c.paragraphs, c.refs};
    // Only expected texts written in UTF-8 or with '~' are converted. The raw-byte case must skip
    // this, as its bytes are not UTF-8. The choice depends on "0xFF" in the case's description, so
    // rewording that description changes what is compared.
    if (std::string(c.options) == "--utf8" || std::string(c.what).find("0xFF") != std::string::npos)
      for (auto& p : expected.paragraphs) p.text = cp(p.text);
    EXPECT_EQ(file.getTopic(c.context), expected);
  }
}

// A gets 3 as the first topic without a number, B=10 makes C 11, and D goes on with 12. E=7 shows
// that a number may also step back below earlier ones.
TEST_F(Helpc, ContextNumbersCountOnFromTheLastOne) {
  const THelpFile file = compileAndRead(".topic A\n.topic B=10, C\n.topic D\n.topic E=7\n");
  EXPECT_EQ(file.index().size(), 20u);
  // An index entry is the position of the topic in source order, and -1 marks a context without a
  // topic.
  std::vector<int> expected(20, -1);
  expected[3] = 0;
  expected[10] = expected[11] = 1;
  expected[12] = 2;
  // E has a lower context than B but comes last in the source, so it is topic 3.
  expected[7] = 3;
  EXPECT_EQ(file.index(), expected);
}

// Source errors end with status 1, while the command-line test expects 2 for bad arguments and
// unreadable files. The last case has two errors in one source and expects both, so the compiler
// must go on after the first one. The limit of 16379 also holds for a number reached by counting
// on from the name before.
TEST_F(Helpc, SourceErrorsNameTheirLineAndWriteNothing) {
  struct Case {
    const char* source;
    const char* options;
    const char* messages;
  } cases[] = {
      {".topic A\ntext\n.topic A\n", "", "src.txt:3: error: topic name 'A' already defined in line 1\n"},
      {".topic A=5\n.topic B=5\n", "", "src.txt:2: error: context 5 of 'B' already used by 'A'\n"},
      {".topicA\n", "", "src.txt:1: error: unknown command '.topicA' (expected .topic)\n"},
      {".topic A\n.index x\n", "", "src.txt:2: error: unknown command '.index' (expected .topic)\n"},
      {".topic\n", "", "src.txt:1: error: topic name expected in .topic line\n"},
      {".topic 9x\n", "", "src.txt:1: error: topic name expected in .topic line\n"},
      {".topic A,\n", "", "src.txt:1: error: topic name expected in .topic line\n"},
      {".topic A B\n", "", "src.txt:1: error: unexpected 'B' in .topic line\n"},
      {".topic A=\n", "", "src.txt:1: error: context number expected after 'A='\n"},
      {".topic A=16380\n", "", "src.txt:1: error: context number of 'A' above 16379\n"},
      {".topic A=99999999999999999999\n", "", "src.txt:1: error: context number of 'A' above 16379\n"},
      {".topic A=16379, B\n", "", "src.txt:1: error: context number of 'B' above 16379\n"},
      {"text\nmore\n.topic A\n", "", "src.txt:1: error: text before the first .topic line\n"},
      {".topic A\nsee {A\n", "", "src.txt:2: error: cross reference not closed on its line (missing '}')\n"},
      {".topic A\nsee {}\n", "", "src.txt:2: error: empty cross reference text\n"},
      {".topic A\nsee {:A}\n", "", "src.txt:2: error: empty cross reference text\n"},
      {".topic A\nsee {x:}\n", "", "src.txt:2: error: topic name expected after ':' in cross reference\n"},
      {"; only a comment\n", "", "src.txt: error: no .topic in the source\n"},
      {".topic A\n\xC5\x90rizd\n", "--utf8", "src.txt:2: error: character not in the code page (or not UTF-8)\n"},
      {".topic A\n\xFF\xFE\n", "--utf8", "src.txt:2: error: character not in the code page (or not UTF-8)\n"},
      {".topic A\n{x:A}\n.topic B\n{y\n.topic A\n", "",
       "src.txt:4: error: cross reference not closed on its line (missing '}')\n"
       "src.txt:5: error: topic name 'A' already defined in line 1\n"},
  };
  for (const auto& c : cases) {
    const CompilerRun run = compile(c.source, c.options);
    std::string messages = run.messages;
    // path("") is the test directory with a trailing slash. Cutting it out leaves messages that
    // begin with "src.txt" and do not depend on the random directory name.
    for (size_t at; (at = messages.find(path(""))) != std::string::npos;) messages.erase(at, path("").size());
    // Comparing the whole text checks the number and order of the messages as well as their
    // wording.
    EXPECT_EQ(messages, c.messages) << c.source;
    EXPECT_EQ(run.status, 1) << c.source;
    EXPECT_FALSE(run.output) << c.source;
  }
}

TEST_F(Helpc, ValuesThatDoNotFitTheWidthAreErrors) {
  // The text has 256 bytes, one more than the single length byte of a reference can express.
  const std::string longReference = ".topic A\n{" + std::string(256, 'x') + ":A}\n";
  CompilerRun run = compile(longReference);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.messages.find(":2: error: cross reference text longer than 255 bytes"), std::string::npos)
      << run.messages;

  // A reference beyond byte 32767 of its topic fits only the 32-bit layout.
  std::string big = ".topic Intro\n.topic A\n";
  for (int i = 0; i < 400; ++i) big += std::string(99, 'a') + "\n";
  big += "{Intro}\n";
  run = compile(big);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.messages.find(":2: error: topic text too long for the 16-bit layout"), std::string::npos)
      << run.messages;
  // The same source compiles with --32. Intro is context 3 and A is 4; "{Intro}" has no colon, so
  // its text is also the name of its target.
  EXPECT_EQ(compileAndRead(big, "--32").getTopic(4).refs.at(0), (HelpCrossRef{3, 40001, 5}));
}

// Each name becomes a constant with the prefix hc, including Other, which has no number in the
// source and gets 4 after About=3. The header names the source without its directory, so the
// expected text holds in any test directory.
TEST_F(Helpc, WritesASymbolHeaderOnRequest) {
  const CompilerRun run = compile(".topic NoContext=0\n.topic About=3, Other\n", "--symbols '" + path("ctx.h") + "'");
  EXPECT_EQ(run.status, 0) << run.messages;
  const auto header = helptest::readBytes(path("ctx.h"));
  EXPECT_EQ(std::string(header.begin(), header.end()),
            "// Help contexts of src.txt, written by lumvera-helpc.\n#pragma once\n\n"
            "constexpr int hcNoContext = 0;\nconstexpr int hcAbout = 3;\nconstexpr int hcOther = 4;\n");
}

TEST_F(Helpc, CommandLine) {
  // This source is needed by the case with an output that cannot be written and by the run without
  // an output name at the end.
  write("guide.txt", ".topic A\nx\n");
  struct Case {
    // Pasted into the shell command as it stands, so a case that uses a path brings its own
    // quotes.
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"", 2, "no source file given"},
      {"--bogus x", 2, "unknown option --bogus"},
      {"a b c", 2, "too many arguments"},
      {"/nonexistent/x.txt", 2, "cannot read /nonexistent/x.txt: No such file or directory"},
      {"/tmp", 2, "cannot read /tmp: not a regular file"},
      {"'" + path("guide.txt") + "' /nonexistent/x.HLP", 2,
       "cannot write /nonexistent/x.HLP: No such file or directory"},
      {"--symbols", 2, "--symbols needs a file name"},
      {"--help", 0, "--utf8"},
      {"--version", 0, "lumvera-helpc "},
  };
  for (const auto& c : cases) {
    // Both streams go to one file, since the checks cover errors as well as the help and version
    // texts. The order counts: stdout is redirected first, and 2>&1 then follows it.
    const std::string command = "'" + kCompiler + "' " + c.arguments + " > '" + path("all.txt") + "' 2>&1";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << c.arguments;
    const auto text = helptest::readBytes(path("all.txt"));
    // A part of the text is enough here, so other wording around it may change.
    EXPECT_NE(std::string(text.begin(), text.end()).find(c.says), std::string::npos) << c.arguments;
  }
  // Without an output name the help file goes beside the source as .HLP.
  ASSERT_EQ(std::system(("'" + kCompiler + "' '" + path("guide.txt") + "'").c_str()), 0);
  EXPECT_TRUE(fs::exists(path("guide.HLP")));
}

}  // namespace
