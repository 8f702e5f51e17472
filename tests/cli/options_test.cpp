// The command line's parsing: commands, their files, every option in both forms, and
// the usage errors that name what was wrong.
#include <gtest/gtest.h>

#include "cli/options.h"
#include "platform/port_choice.h"
#include "platform/port_names.h"
#include "platform/system.h"

using cli::Command;
using cli::parseArguments;

namespace {

// Puts the program's name in front, since parseArguments takes the list as main gets it, with the
// command line proper from the second entry on.
cli::Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lumvera");
  return parseArguments(args);
}

}  // namespace

TEST(CliOptions, CommandsFilesAndOptions) {
  struct Case {
    std::vector<std::string> args;
    Command command;
    std::string file;
    int portIndex;  // -2: no --port
    std::string portPath;
    // Speed and format are positions in the lists that the usage errors print, -1 when not given:
    // of 600, 1200, 2400, 4800 and 9600 the last is 4, and of 8N1, 8N2, 8E1, 8E2, 8O1 and 8O2 the
    // last is 5. ifOff is in minutes and also needs -1 for not given, because 0 is a valid limit.
    int speed, format, ifOff;
    bool json;
    std::string trace;
  } cases[] = {
      {{}, Command::None, "", -2, "", -1, -1, -1, false, ""},
      {{"--trace", "t.log"}, Command::None, "", -2, "", -1, -1, -1, false, "t.log"},
      {{"read"}, Command::Read, "", -2, "", -1, -1, -1, false, ""},
      {{"read", "--json", "--port", "COM3"}, Command::Read, "", 2, "", -1, -1, -1, true, ""},
      {{"--port=com1", "--speed=9600", "--format=8n1", "read"}, Command::Read, "", 0, "", 4, 0, -1, false, ""},
      {{"--port", "COM 4", "read"}, Command::Read, "", 3, "", -1, -1, -1, false, ""},
      {{"read", "--port", "socket://[::1]:4001"}, Command::Read, "", -1, "socket://[::1]:4001", -1, -1, -1, false, ""},
      {{"read", "--port", "/dev/ttyUSB0", "--speed", "600", "--format", "8O2"},
       Command::Read,
       "",
       -1,
       "/dev/ttyUSB0",
       0,
       5,
       -1,
       false,
       ""},
      {{"save"}, Command::Save, "", -2, "", -1, -1, -1, false, ""},
      {{"save", "backup.dat", "--trace=x"}, Command::Save, "backup.dat", -2, "", -1, -1, -1, false, "x"},
      {{"upload", "--", "-odd.dat"}, Command::Upload, "-odd.dat", -2, "", -1, -1, -1, false, ""},
      {{"set-clock", "--if-off", "1"}, Command::SetClock, "", -2, "", -1, -1, 1, false, ""},
      {{"set-clock", "--if-off=0", "--json"}, Command::SetClock, "", -2, "", -1, -1, 0, true, ""},
      {{"set-clock", "--if-off", "1440"}, Command::SetClock, "", -2, "", -1, -1, 1440, false, ""},
      {{"show", "md240919.dat", "--json"}, Command::Show, "md240919.dat", -2, "", -1, -1, -1, true, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    cli::Parsed p = parse(c.args);
    ASSERT_EQ(p.error, "");
    const cli::Options& o = p.options;
    EXPECT_EQ(o.command, c.command);
    // After -- an argument is taken as a file even when it starts with a dash, as -odd.dat in the
    // upload row does.
    EXPECT_EQ(o.file, c.file);
    if (c.portIndex == -2) {
      EXPECT_FALSE(o.port.has_value());
    } else {
      // ASSERT and not EXPECT: the lines below read through the optional, which is undefined when
      // it is empty.
      ASSERT_TRUE(o.port.has_value());
      EXPECT_EQ(o.port->portIndex, c.portIndex);
      EXPECT_EQ(o.port->path, c.portPath);
    }
    EXPECT_EQ(o.speedIndex, c.speed);
    EXPECT_EQ(o.formatIndex, c.format);
    EXPECT_EQ(o.ifOffMinutes, c.ifOff);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.tracePath, c.trace);
  }
}

TEST(CliOptions, ForceOnlyWithUpload) {
  EXPECT_TRUE(parse({"upload", "--force", "md240919.dat"}).options.force);
  EXPECT_FALSE(parse({"upload", "md240919.dat"}).options.force);
}

TEST(CliOptions, HelpAndVersionWinOverEverythingElse) {
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"read", "-h"}).options.help);
  EXPECT_TRUE(parse({"upload", "--help"}).options.help);  // no FILE needed for help
  EXPECT_TRUE(parse({"--version"}).options.version);
  // A caller such as the test fixture looks at the error first and would not get as far as the
  // version if one were set.
  EXPECT_EQ(parse({"--version"}).error, "");
}

TEST(CliOptions, UsageErrorsNameTheCulprit) {
  const std::string kUrlForms = "; rfc2217://GÉP:PORT vagy socket://GÉP:PORT kell: ";
  // The rows also settle which word counts as the command. A serve or passwd that comes after an
  // option or -- is answered with the hint to put it first, but in --trace serve read it is the
  // value of --trace, so read is the command and --bogus the error.
  struct Case {
    std::vector<std::string> args;
    // The whole message, compared for equality. comNames() is put in at run time because the COM
    // names allowed depend on the system. Limits are tried just outside: 1441 fails here, while
    // 1440 passes in the table of valid lines.
    std::string error;
  } cases[] = {
      {{"--bogus"}, "ismeretlen kapcsoló: --bogus"},
      {{"reed"}, "ismeretlen parancs: reed"},
      {{"--json", "serve"}, "a serve parancs az első szó, a kapcsolói utána: lumvera serve --help"},
      {{"--trace", "t.log", "passwd", "users"},
       "a passwd parancs az első szó, a kapcsolói utána: lumvera passwd --help"},
      {{"--port", "COM2", "serve", "--config", "x.toml"},
       "a serve parancs az első szó, a kapcsolói utána: lumvera serve --help"},
      {{"--port=COM2", "--", "serve"}, "a serve parancs az első szó, a kapcsolói utána: lumvera serve --help"},
      {{"--trace", "serve", "read", "--bogus"}, "ismeretlen kapcsoló: --bogus"},
      {{"read", "extra"}, "fölösleges argumentum: extra"},
      {{"save", "a.dat", "b.dat"}, "fölösleges argumentum: b.dat"},
      {{"upload"}, "hiányzik a FÁJL: lumvera upload FÁJL"},
      {{"show"}, "hiányzik a FÁJL: lumvera show FÁJL"},
      {{"read", "--port"}, "a --port kapcsolóhoz érték kell"},
      {{"read", "--port", "COM256"}, "--port: csak " + platform::comNames() + " lehet: COM256"},
      {{"read", "--port", "COM0"}, "--port: csak " + platform::comNames() + " lehet: COM0"},
      {{"read", "--port="}, "--port: üres érték"},
      // A network port's URL that cannot connect: what is expected, then the value.
      {{"read", "--port", "rfc2217://host"}, "--port: hiányzik a :PORT" + kUrlForms + "rfc2217://host"},
      {{"read", "--port", "socket://host:0"}, "--port: a PORT 1 és 65535 közötti szám" + kUrlForms + "socket://host:0"},
      {{"read", "--port", "rfc2217://host:70000"},
       "--port: a PORT 1 és 65535 közötti szám" + kUrlForms + "rfc2217://host:70000"},
      {{"read", "--port", "rfc2217://my host:2217"},
       "--port: a GÉP név, IPv4-cím vagy [IPv6-cím], szóköz és más jel nélkül" + kUrlForms + "rfc2217://my host:2217"},
      {{"read", "--port", "telnet://host:23"},
       "--port: a séma rfc2217:// vagy socket://, kisbetűvel" + kUrlForms + "telnet://host:23"},
      {{"read", "--port=RFC2217://host:2217"},
       "--port: a séma rfc2217:// vagy socket://, kisbetűvel" + kUrlForms + "RFC2217://host:2217"},
      {{"read", "--speed", "19200"}, "--speed: 600, 1200, 2400, 4800 vagy 9600 lehet: 19200"},
      {{"read", "--format", "7E1"}, "--format: 8N1, 8N2, 8E1, 8E2, 8O1 vagy 8O2 lehet: 7E1"},
      {{"set-clock", "--if-off", "-1"}, "--if-off: 0..1440 perc lehet: -1"},
      {{"set-clock", "--if-off", "1441"}, "--if-off: 0..1440 perc lehet: 1441"},
      {{"read", "--if-off", "1"}, "az --if-off csak a set-clock parancshoz való"},
      {{"save", "--json"}, "a --json csak a read, a show és a set-clock parancshoz való"},
      {{"show", "x.dat", "--port", "COM1"},
       "a show parancs nem használ soros portot: --port, --speed, --format nélkül"},
      {{"--port", "COM1"}, "a --port, --speed, --format, --json és --if-off csak parancs mellett érvényes"},
      {{"read", "--json=yes"}, "a --json kapcsolónak nincs értéke"},
      {{"read", "--json="}, "a --json kapcsolónak nincs értéke"},
      {{"read", "--bogus=1"}, "ismeretlen kapcsoló: --bogus"},
      {{"read", "-x"}, "ismeretlen kapcsoló: -x"},
      {{"--trace=", "read"}, "--trace: üres fájlnév"},  // an empty value takes no next argument
      {{"read", "--speed"}, "a --speed kapcsolóhoz érték kell"},
      {{"save", ""}, "üres fájlnév: lumvera save [FÁJL]"},
      {{"upload", ""}, "üres fájlnév: lumvera upload FÁJL"},
      {{"show", "--", ""}, "üres fájlnév: lumvera show FÁJL"},
      {{"read", "--force"}, "a --force csak az upload parancshoz való"},
      // What came from outside is shown with its control characters escaped.
      {{"read", "x\x1b[2J\n"}, "fölösleges argumentum: x\\e[2J\\n"},
      {{"re\tad"}, "ismeretlen parancs: re\\tad"},
      {{"read", "--speed", "9600\r"}, "--speed: 600, 1200, 2400, 4800 vagy 9600 lehet: 9600\\r"},
      {{"--force"}, "a --force csak az upload parancshoz való"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parse(c.args).error, c.error);
  }
}

TEST(PortChoice, ComNamesAndPaths) {
  platform::PortChoice choice;
  EXPECT_EQ(platform::parsePortChoice("com2", choice), platform::PortChoiceError::None);
  // Counted from zero: com2, accepted in small letters, is index 1.
  EXPECT_EQ(choice.portIndex, 1);
  EXPECT_EQ(platform::parsePortChoice("COM0", choice), platform::PortChoiceError::NoSuchCom);
  EXPECT_EQ(platform::parsePortChoice("", choice), platform::PortChoiceError::Empty);
  // Beyond COM4: one of the system's own ports where it has them (Windows' COM5), a
  // mistake elsewhere.
  if (platform::highestComPort() > 4) {
    // COM1 to COM4 are held as an index, a higher COM number as a path, with the name in capitals:
    // com5 becomes COM5.
    EXPECT_EQ(platform::parsePortChoice("com5", choice), platform::PortChoiceError::None);
    EXPECT_EQ(choice.path, "COM5");
  } else {
    EXPECT_EQ(platform::parsePortChoice("COM5", choice), platform::PortChoiceError::NoSuchCom);
  }
  // Not COM and a number: a path, also when it starts like one.
  EXPECT_EQ(platform::parsePortChoice("comfy", choice), platform::PortChoiceError::None);
  // -1 marks a choice by path. The text is kept as typed, without the capitals a COM name gets.
  EXPECT_EQ(choice.portIndex, -1);
  EXPECT_EQ(choice.path, "comfy");
}

TEST(CliOptions, HelpListsEveryCommandOptionAndExitCode) {
  const std::string& help = cli::usageText();
  // Checks that each entry is present, not its order or the wording around it, so the help can be
  // rearranged but a dropped entry is caught.
  for (const char* word : {"read", "save [FÁJL]", "upload FÁJL", "--force", "set-clock", "--if-off PERC", "show FÁJL",
                           "passwd", "--port COMn|ÚTVONAL", "--speed BAUD", "--format F", "--json", "--trace FÁJL",
                           "--help", "--version", "visszaolvas", "hom.cfg"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // The stops as this system sends them: a console's keys on Windows, which has no SIGHUP.
  const bool console = platform::stopsAreConsoleEvents();
  // Both sides are bools: a word must be there on systems with signals and must be missing where
  // console events stop the program, so text meant for the other system fails as well. 143 and 130
  // are 128 plus the signal's number, 15 for SIGTERM and 2 for SIGINT.
  for (const char* word : {"143 SIGTERM", "130 SIGINT", "SIGHUP"})
    EXPECT_EQ(help.find(word) != std::string::npos, !console) << word;
  // Both versions of the help list 130 and 143, so the codes are searched together with their key
  // names, under the opposite condition.
  for (const char* word : {"130    a Ctrl+C", "143    a Ctrl+Break", "konzolablak"})
    EXPECT_EQ(help.find(word) != std::string::npos, console) << word;
  // The line break and two spaces in front tie the digit to the start of a line, and the space
  // behind it keeps 1 from matching 130 or 143.
  for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 "})
    EXPECT_NE(help.find(code), std::string::npos) << code;
  // The ports as this system names them: no Linux device on Windows.
  const bool windows = platform::highestComPort() > 4;
  for (const char* linuxOnly : {"/dev/ttyS0", "/dev/ttyUSB0"})
    EXPECT_EQ(help.find(linuxOnly) == std::string::npos, windows) << linuxOnly;
  // The example uses a port above COM4, so it has to appear where highestComPort() allows one and
  // be missing elsewhere.
  EXPECT_EQ(help.find("--port COM5 --speed") != std::string::npos, windows);
}
