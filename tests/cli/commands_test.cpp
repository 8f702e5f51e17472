// Every command against the simulator on a pty: its output, its exit code, --json
// parsed, and the failure paths with their messages, leaving every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli_fixture.h"
#include "device/fake_serial.h"
#include "device/port_text.h"
#include "device/protocol.h"

using clitest::CliTest;
using nlohmann::json;

namespace {

// The simulator's own settings: day from 6:30 at 21.0..23.0, night from 22:00 at 17.0..19.0.
const std::vector<int> kSimulatorSettings = {0x06, 0x30, 0x22, 0x00, 0x52, 0x56, 0x4A, 0x4E};
// A data file: day from 7:15 at 20.0..22.0, night from 21:45 at 16.0..18.0.
const std::string kDataFile = std::string("GQTW") + "\x07\x15\x21\x45\x50\x54\x48\x4C";
// Each byte counts from zero: speed 1 is the second of 600, 1200, 2400, 4800 and 9600, port 1 is
// COM2, and format 3 is the fourth of 8N1, 8N2, 8E1 and 8E2. This matches the simulator's line, so
// a run without line options reaches it.
const std::string kDefaultConfig = "\x01\x01\x03";  // 1200 baud, COM2, 8E2

// Follows from kSimulatorSettings. The times are packed decimal, so 0x06 0x30 prints as 6:30. A
// temperature byte counts half degrees from 40: 0x52 is 82, and (82 - 40) / 2 gives 21.0. The ends
// of the two periods are not stored; each is the other period's start.
const char kSimulatorText[] =
    "Nappali időtartomány: 6:30 - 22:00\n"
    "  Bekapcsolási hőmérséklet: 21.0 C°\n"
    "  Kikapcsolási hőmérséklet: 23.0 C°\n"
    "Éjjeli időtartomány: 22:00 - 6:30\n"
    "  Bekapcsolási hőmérséklet: 17.0 C°\n"
    "  Kikapcsolási hőmérséklet: 19.0 C°\n";

}  // namespace

TEST_F(CliTest, ReadPrintsTheClockAndTheSettings) {
  startSimulator();
  clitest::Result r = run({"read"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Pontos idő: 12:30\n") + kSimulatorText);
  EXPECT_EQ(r.err, "");

  r = run({"read", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  json j = json::parse(r.out);
  EXPECT_EQ(j["clock"], "12:30");
  // The JSON pads the hour to two digits where the text prints 6:30. Night's end comes from the
  // same two bytes as day's start.
  EXPECT_EQ(j["day"]["from"], "06:30");
  EXPECT_EQ(j["night"]["to"], "06:30");
  EXPECT_DOUBLE_EQ(j["day"]["on"].get<double>(), 21.0);
  EXPECT_DOUBLE_EQ(j["night"]["off"].get<double>(), 19.0);
  EXPECT_EQ(j["raw"]["settings"], kSimulatorSettings);
  // The clock's bytes come with the minute first: 12:30 is 0x30, 0x12. The settings above have the
  // hour first, 0x06, 0x30.
  EXPECT_EQ(j["raw"]["clock"], (std::vector<int>{0x30, 0x12}));
}

TEST_F(CliTest, SaveWritesTodaysDataFileOrTheNamedOne) {
  startSimulator();
  // The PC's date picks the default name: two digits each for year, month and day give
  // md240919.dat. Its time, 10:05, differs from the device's 12:30, so the expected output also
  // shows that the printed clock is the device's.
  clock_.set(2024, 9, 19, 10, 5);
  dir_.write("md240919.dat", "an older save");
  clitest::Result r = run({"save"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Adatok kimentve: md240919.dat\nPontos idő: 12:30\n") + kSimulatorText);
  // A data file is the four-letter tag and the eight settings bytes, 12 bytes in all. The clock,
  // though printed, is not stored.
  std::string expected = "GQTW";
  for (int b : kSimulatorSettings) expected += static_cast<char>(b);
  EXPECT_EQ(dir_.read("md240919.dat"), expected);

  EXPECT_EQ(run({"save", "backup.dat"}).code, 0);
  EXPECT_EQ(dir_.read("backup.dat"), expected);
}

TEST_F(CliTest, UploadReadsBackWhatTheDeviceHolds) {
  startSimulator();
  dir_.write("settings.dat", kDataFile);
  clitest::Result r = run({"upload", "settings.dat"});
  EXPECT_EQ(r.code, 0) << r.err << sim_->log();
  // rfind with position 0 can match at the start alone, so a result of 0 means that the output
  // begins with this text. The temperature lines that follow are left unchecked here; the raw
  // bytes below cover them.
  EXPECT_EQ(r.out.rfind("Beállítási adatok feltöltve és visszaolvasva: settings.dat\n"
                        "Nappali időtartomány: 7:15 - 21:45\n",
                        0),
            0u)
      << r.out;
  r = run({"read", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["raw"]["settings"], (std::vector<int>{0x07, 0x15, 0x21, 0x45, 0x50, 0x54, 0x48, 0x4C}));
}

TEST_F(CliTest, ShowDecodesADataFileWithoutADevice) {
  dir_.write("settings.dat", kDataFile);
  clitest::Result r = run({"show", "settings.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Nappali időtartomány: 7:15 - 21:45\n"
            "  Bekapcsolási hőmérséklet: 20.0 C°\n"
            "  Kikapcsolási hőmérséklet: 22.0 C°\n"
            "Éjjeli időtartomány: 21:45 - 7:15\n"
            "  Bekapcsolási hőmérséklet: 16.0 C°\n"
            "  Kikapcsolási hőmérséklet: 18.0 C°\n");
  r = run({"show", "--json", "settings.dat"});
  ASSERT_EQ(r.code, 0);
  json j = json::parse(r.out);
  EXPECT_EQ(j["day"]["from"], "07:15");
  EXPECT_DOUBLE_EQ(j["night"]["on"].get<double>(), 16.0);
  EXPECT_FALSE(j.contains("clock"));

  // A start that is no time of day is null; the bytes stay under "raw".
  dir_.write("odd.dat", std::string("GQTW") + "\x25\x61\x21\x45\x50\x54\x48\x4C");
  // The first two bytes read as 25:61. Day's start and night's end share them, so both turn null,
  // while night's own start, 0x21 0x45, still prints as 21:45. The odd time is not an error: the
  // exit code stays 0.
  r = run({"show", "--json", "odd.dat"});
  ASSERT_EQ(r.code, 0) << r.err;
  j = json::parse(r.out);
  EXPECT_TRUE(j["day"]["from"].is_null()) << r.out;
  EXPECT_TRUE(j["night"]["to"].is_null()) << r.out;
  EXPECT_EQ(j["night"]["from"], "21:45");
  EXPECT_EQ(j["raw"]["settings"][0], 0x25);
  EXPECT_EQ(j["raw"]["settings"][1], 0x61);
}

TEST_F(CliTest, SetClockUploadsThePcsTime) {
  startSimulator();
  clock_.set(2024, 9, 19, 8, 5);
  clitest::Result r = run({"set-clock"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Idő és dátum feltöltve: 08:05\n");
  // The simulator's clock starts at 12:30 and stands still, so 08:05 can have come from the upload
  // alone, and no minute can pass between the two runs.
  r = run({"read", "--json"});
  EXPECT_EQ(json::parse(r.out)["clock"], "08:05");
}

TEST_F(CliTest, SetClockIfOffUploadsOnlyWhenTheDeviceIsOffByMore) {
  struct Case {
    const char* device;
    int pcHour, pcMinute;
    const char* minutes;
    // The distance on a 24-hour dial, at most 720 minutes. 23:59 and 00:00 lie 1439 minutes apart
    // in one direction and 1440 - 1439 = 1 in the other, so 1 counts.
    int off;
    // True when off is greater than minutes, not when it is equal: 1 against a limit of 1 leaves
    // the clock alone, 2 sets it. With a limit of 720 no difference can be large enough.
    bool uploaded;
  } cases[] = {
      {"12:30", 12, 30, "0", 0, false},
      {"12:30", 12, 31, "1", 1, false},
      {"12:30", 12, 32, "1", 2, true},
      {"12:30", 11, 0, "60", 90, true},
      {"23:59", 0, 0, "1", 1, false},  // across midnight, the short way round
      {"23:59", 0, 1, "1", 2, true},
      {"00:01", 23, 58, "2", 3, true},
      {"00:00", 12, 0, "720", 720, false},
      // The nights the PC's local time changes to and from summer time.
      {"04:05", 5, 5, "1", 60, true},
      {"04:05", 3, 5, "1", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " vs " + std::to_string(c.pcHour) + ":" + std::to_string(c.pcMinute));
    // A fresh simulator per row: an upload in the row before would have left its own time in the
    // device.
    startSimulator({}, c.device);
    clock_.set(2024, 3, 31, c.pcHour, c.pcMinute);
    clitest::Result r = run({"set-clock", "--if-off", c.minutes, "--json"});
    ASSERT_EQ(r.code, 0) << r.err << sim_->log();
    json j = json::parse(r.out);
    EXPECT_EQ(j["device_clock"], c.device);
    EXPECT_EQ(j["off_minutes"], c.off);
    EXPECT_EQ(j["uploaded"], c.uploaded);
    char pc[8];
    std::snprintf(pc, sizeof pc, "%02d:%02d", c.pcHour, c.pcMinute);
    EXPECT_EQ(j["pc_clock"], pc);
    r = run({"read", "--json"});
    EXPECT_EQ(json::parse(r.out)["clock"], c.uploaded ? pc : c.device);
  }
  // The same in words.
  startSimulator({}, "12:30");
  // Both runs below use one simulator. The first changes nothing, so the second still finds 12:30
  // and reports 61 minutes against 13:31; had the first uploaded, it would report 60.
  clock_.set(2024, 3, 31, 12, 31);
  EXPECT_EQ(run({"set-clock", "--if-off", "1"}).out,
            "A mikrogép órája 12:30, a gépé 12:31: 1 perc eltérés, nem kell állítani\n");
  clock_.set(2024, 3, 31, 13, 31);
  EXPECT_EQ(run({"set-clock", "--if-off", "1"}).out,
            "A mikrogép órája 12:30, a gépé 13:31: 61 perc eltérés\nIdő és dátum feltöltve: 13:31\n");
}

TEST_F(CliTest, HomCfgChoosesTheLineAndOptionsOverrideIt) {
  startSimulator();                             // COM2, 1200 baud, 8E2
  // The length is given because the last byte is zero: built from the literal alone, the string
  // would end there and hold two bytes.
  const std::string config("\x04\x02\x00", 3);  // 9600 baud, COM3, 8N1
  dir_.write("hom.cfg", config);
  clitest::Result r = run({"read"});
  EXPECT_EQ(r.code, cli::kPortFailed);
  EXPECT_EQ(r.err, "lumvera: A soros port nem használható: COM3 (com3): a port nem létezik\n");
  // The right port at the wrong speed: the device hears only noise.
  EXPECT_EQ(run({"read", "--port", "COM2"}).code, cli::kDeviceFailed);
  // An option replaces its own setting and no other: with --port alone, the 9600 baud and 8N1 of
  // hom.cfg still hold. All three have to be given to match the simulator.
  EXPECT_EQ(run({"read", "--port", "COM2", "--speed", "1200", "--format", "8E2"}).code, 0);
  EXPECT_EQ(run({"read", "--port", dir_ / "com2", "--speed", "1200", "--format", "8e2"}).code, 0);
  EXPECT_EQ(dir_.read("hom.cfg"), config);
}

TEST_F(CliTest, TraceAppendsEveryByteOfTheExchange) {
  startSimulator();
  ASSERT_EQ(run({"read", "--trace", "trace.log"}).code, 0);
  ASSERT_EQ(run({"set-clock", "--trace=trace.log"}).code, 0);
  std::string trace = dir_.read("trace.log");
  // The parts are looked up one by one, so their order is not checked. A frame's last byte is the
  // sum of its bytes modulo 256, without the leading AA of a read: 30 12 and eight times FF make
  // 48 + 18 + 8 * 255 = 2106, which leaves 58, or 3A. The number after /dev/pts/ can vary from run
  // to run and is left out.
  for (const char* part :
       {"# lumvera ", " read, started ", "# opened COM2 (com2 -> /dev/pts/", "# line 1200 8E2\n", " tx read 0A\n",
        " rx read AA 30 12 06 30 22 00 52 56 4A 4E DA\n", " set-clock, started ", " tx clock-upload 0C\n",
        " rx clock-upload 0C\n", " tx clock-upload 30 12 FF FF FF FF FF FF FF FF 3A\n", " rx clock-upload 55\n",
        "# closed COM2"})
    EXPECT_NE(trace.find(part), std::string::npos) << part << "\n" << trace;

  clitest::Result r = run({"read", "--trace", dir_ / "no/such/dir/trace.log"});
  EXPECT_EQ(r.code, cli::kFileFailed);
  EXPECT_NE(r.err.find("a nyomkövetési fájl nem írható"), std::string::npos) << r.err;
}

TEST_F(CliTest, FailuresSayWhyAndChangeNoFile) {
  // Root may write anywhere but into /proc.
  const std::string unwritable = geteuid() == 0 ? "/proc/md240919.dat" : "ro/md240919.dat";
  // Holds com2 open in the busy port row. It lives outside the setup function because the port has
  // to stay taken until the command has run; the loop's end releases it.
  std::unique_ptr<platform::PosixSerialLine> held;
  struct Case {
    const char* name;
    std::vector<std::string> simulator;  // empty: no simulator runs
    std::vector<std::string> args;
    int code;
    std::string message;
    // Runs after the common files are written and before the snapshot of them, so what it adds is
    // not counted as a change. Rows that need nothing leave it empty, and the loop tests for that,
    // as calling an empty std::function throws.
    std::function<void()> setup;
  } cases[] = {
      {"silent device", {"--fault", "silent"}, {"read"}, 1, "Timeout! Ellenőrizze a helyes öszzeköttetést!", {}},
      {"silent device, save", {"--fault", "silent"}, {"save"}, 1, "Timeout! Ellenőrizze a helyes öszzeköttetést!", {}},
      {"bad checksum", {"--fault", "badsum"}, {"save"}, 1, "Hiba történt az adatátvitel során", {}},
      {"short frame", {"--fault", "short"}, {"read", "--json"}, 1, "Hiba történt az adatátvitel során", {}},
      {"missing acknowledgement",
       {"--fault", "noack"},
       {"upload", "settings.dat"},
       1,
       "Hiba történt az adatátvitel során",
       {}},
      {"silent device, upload",
       {"--fault", "silent"},
       {"upload", "settings.dat"},
       1,
       "Nincs kapcsolat a mikrogeppel",
       {}},
      {"silent device, set-clock", {"--fault", "silent"}, {"set-clock"}, 1, "Nincs kapcsolat a mikrogeppel", {}},
      {"wrong read-back",
       {"--fault", "misstore"},
       {"upload", "settings.dat"},
       1,
       "A mikrogép mást tárol, mint amit kapott: feltöltve 07 15 21 45 50 54 48 4C, visszaolvasva "
       "08 15 21 45 50 54 48 4C",
       {}},
      {"busy port",
       {},
       {"read"},
       3,
       "A soros port nem használható: COM2 (com2 -> /dev/pts/",
       [&] {
         platform::SerialFault f;
         held = platform::PosixSerialLine::openPath(dir_ / "com2", "COM2", "com2", f);
         ASSERT_TRUE(held) << device::portFaultText(f);
       }},
      {"missing port",
       {},
       {"upload", "settings.dat", "--port", "COM3"},
       3,
       "A soros port nem használható: COM3 (com3): a port nem létezik",
       {}},
      {"dangling link",
       {},
       {"set-clock", "--port", "COM4"},
       3,
       "A soros port nem használható: COM4 (com4 -> /nonexistent/ttyUSB9): a port nem létezik",
       [&] { std::filesystem::create_symlink("/nonexistent/ttyUSB9", dir_ / "com4"); }},
      {"not a serial device",
       {},
       {"read", "--port", "/dev/null"},
       3,
       "A soros port nem használható: /dev/null: nem soros port",
       {}},
      {"a file that names no port",
       {},
       {"read", "--port", "hom.cfg"},
       3,
       "A soros port nem használható: hom.cfg: a fájlban rfc2217:// vagy socket://GÉP:PORT kell",
       {}},
      {"network port refused",
       {},
       {"read", "--port", "socket://127.0.0.1:9"},
       3,
       "A soros port nem használható: socket://127.0.0.1:9: a szerver elutasította a kapcsolatot",
       {}},
      {"not a data file", {}, {"upload", "notdata.dat"}, 4, "Nem adatfile: notdata.dat", {}},
      {"short data file", {}, {"show", "short.dat"}, 4, "Nem adatfile: short.dat", {}},
      {"missing data file", {}, {"show", "missing.dat"}, 4, "Nem letezo adatfile: missing.dat", {}},
      {"unwritable directory",
       {},
       {"save", unwritable},
       4,
       "Beállítási adatokat nem lehet lementeni: " + unwritable,
       {}},
      {"a directory as data file", {}, {"show", "ro"}, 4, "Az adatfile nem olvasható: ro: nem közönséges fájl", {}},
      {"control characters in a file name",
       {},
       {"show", "x\x1b[2J\n.dat"},
       4,
       std::string("Nem letezo adatfile: x\\e[2J\\n.dat: ") + std::strerror(ENOENT),
       {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    startSimulator(c.simulator);
    dir_.write("hom.cfg", kDefaultConfig);
    dir_.write("settings.dat", kDataFile);
    dir_.write("notdata.dat", "not a data file");
    dir_.write("short.dat", "GQTW\x06\x30");
    std::filesystem::create_directory(dir_ / "ro");
    // Mode 0500 lets the owner list and enter the directory but create nothing in it. From the
    // second row on the directory is already there, which create_directory accepts without an
    // error.
    chmod((dir_ / "ro").c_str(), 0500);
    if (c.setup) c.setup();
    const auto before = files();
    auto t0 = std::chrono::steady_clock::now();
    clitest::Result r = run(c.args);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.code, c.code) << r.err << (sim_ ? sim_->log() : "");
    EXPECT_EQ(r.err.rfind("lumvera: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
    // Compares names and contents, so a partial file left by a failed save is caught as well as a
    // change to an existing one.
    EXPECT_EQ(files(), before);
    // A port error is known at once; only a silent device takes its time-outs.
    if (c.code == cli::kPortFailed) {
      EXPECT_LT(ms, 1000) << "a port error must not wait";
    }
    held.reset();
    std::filesystem::remove(dir_ / "com4");
  }
}

TEST_F(CliTest, UploadRefusesWhatTheZoneEditorWouldNotTakeUnlessForced) {
  struct Case {
    const char* name;
    // The half-degree scale decides the temperature rows: 0x51 is 81 and gives 20.5, just 0.5 over
    // 0x50; 0xF0 is 240 and gives 100.0; 0x27 is 39 and gives -0.5. The literals carry their
    // length of 8 since a zero byte, as in 25:00, would end the string early.
    std::string settings;  // day start, night start, day on/off, night on/off
    std::string says;
  } cases[] = {
      {"hour 25", std::string("\x25\x00\x21\x45\x50\x54\x48\x4C", 8),
       "a nappali időtartomány kezdete 25:00: Hibás az óra beállítás ( 0 - 23 )"},
      {"minute 61", std::string("\x07\x15\x21\x61\x50\x54\x48\x4C", 8),
       "az éjjeli időtartomány kezdete 21:61: Hibás az perc beállítás ( 0 - 59 )"},
      {"no BCD", std::string("\x07\x15\x2F\x45\x50\x54\x48\x4C", 8), "az éjjeli időtartomány kezdete 2f:45"},
      {"switch-on above switch-off", std::string("\x07\x15\x21\x45\x56\x54\x48\x4C", 8),
       "a nappali kikapcsolási hőmérséklet 22.0 C° (a bekapcsolási 23.0 C°): Az alsó határ feljebb van"},
      {"switch-off too close", std::string("\x07\x15\x21\x45\x50\x51\x48\x4C", 8),
       "a nappali kikapcsolási hőmérséklet 20.5 C° (a bekapcsolási 20.0 C°): Túl közel van egymáshoz"},
      {"above 99.5 C", std::string("\x07\x15\x21\x45\x50\x54\x48\xF0", 8),
       "az éjjeli kikapcsolási hőmérséklet 100.0 C°: Túl magas hőmérséklet. (max. 99.5C°)"},
      {"below 0 C", std::string("\x07\x15\x21\x45\x27\x54\x48\x4C", 8),
       "a nappali bekapcsolási hőmérséklet -0.5 C°: Nem megfelelő alsó határ. (0C° - 99.5C°)"},
      {"starts an hour apart", std::string("\x20\x45\x21\x45\x50\x54\x48\x4C", 8),
       "a nappali időtartomány kezdete 20:45: A nappali"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.settings.size(), 8u);
    dir_.write("odd.dat", "GQTW" + c.settings);
    // No device and no port: the file is refused before the port is opened.
    sim_.reset();
    clitest::Result r = run({"upload", "odd.dat"});
    EXPECT_EQ(r.code, cli::kFileFailed) << r.err;
    EXPECT_EQ(r.err.rfind("lumvera: odd.dat: " + c.says, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(feltöltés mégis: --force)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");

    startSimulator();
    r = run({"upload", "odd.dat", "--force"});
    EXPECT_EQ(r.code, 0) << r.err << sim_->log();
    r = run({"read", "--json"});
    std::vector<int> expected(c.settings.begin(), c.settings.end());
    // Where char is signed, 0xF0 arrives as -16. The mask turns it back into 240, the value the
    // JSON holds.
    for (int& b : expected) b &= 0xFF;
    EXPECT_EQ(json::parse(r.out)["raw"]["settings"], expected);
  }
}

TEST_F(CliTest, HelpAndVersionIntoAFullOutputSaySo) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    // Writes to /dev/full fail with ENOSPC. As the stream is buffered, a short text fails at the
    // flush and not at the print, so the command has to check the flush to return an error.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    clitest::Capture err;
    platform::Signals stop(platform::Signals::HangUp::Stops);
    cli::Context context{clock_, opener_, stop, full, err.file()};
    cli::Parsed parsed = cli::parseArguments({"lumvera", option});
    EXPECT_EQ(cli::run(parsed.options, context), cli::kFileFailed);
    std::fclose(full);
    EXPECT_EQ(err.take(), "lumvera: a kimenet nem írható: " + std::string(std::strerror(ENOSPC)) + "\n");
  }
}

// Over the whole exchange a fake line stands in for the port: the device never answers
// the handshake, and the line is lost once the frame that follows has begun.
TEST_F(CliTest, APortLostDuringTheFrameAfterAFailedHandshakeIsAPortFailure) {
  platform::FakeClock clock;
  fake::Keys keys{clock};
  fake::Line line{clock, keys};
  fake::Opener opener{line};
  // Answers nothing. Write requests pass without effect; the first other byte sets the time of
  // loss to the moment it was sent. A negative goneAtUs means that the line is still there, and
  // the test for it keeps later bytes from moving the time.
  line.device = [](fake::Line& l, uint8_t b) {
    if (b != device::kWriteRequest && l.goneAtUs < 0) l.goneAtUs = l.sent.back().atUs;
  };
  dir_.write("settings.dat", kDataFile);
  // No hom.cfg is written, so the default port, COM2, appears in the message. The fake clock
  // replaces the fixture's, whose monotonic time is the real one.
  clitest::Result r = runOn({"upload", "settings.dat"}, clock, opener);
  EXPECT_EQ(r.code, cli::kPortFailed) << r.err;
  EXPECT_EQ(r.err.rfind("lumvera: A soros port nem használható: COM2 (com2)", 0), 0u) << r.err;
  std::vector<uint8_t> sent = line.sentBytes();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), device::kWriteRequest);
  EXPECT_EQ(sent.back(), device::kNotCarried) << "the frame began";
}
