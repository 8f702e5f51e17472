#include "cli/options.h"

#include <cstdlib>

#include "device/line_names.h"
#include "device/port_text.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/port_names.h"
#include "platform/system.h"
#include "report/program_words.h"

namespace cli {
namespace {

struct CommandName {
  Command command;
  const char* name;
  int minFiles, maxFiles;
};
constexpr CommandName kCommands[] = {
    {Command::Read, "read", 0, 0},          {Command::Save, "save", 0, 1}, {Command::Upload, "upload", 1, 1},
    {Command::SetClock, "set-clock", 0, 0}, {Command::Show, "show", 1, 1},
};

const CommandName* findCommand(const std::string& name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

bool parseMinutes(const std::string& s, int& out) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::atoi(s.c_str());
  return out <= 1440;
}

// The ports as this system names them: Windows' own COMn (beyond COM4 too), or the
// working directory's entries and the serial devices here.
const char* portLines() {
  if (platform::highestComPort() > 4)
    return R"w(                  A soros port: a Windows COMn portja (COM1..COM255; egy USB-s
                  soros átalakítóé az Eszközkezelőben, a "Portok (COM és LPT)"
                  alatt látszik), vagy egy soros eszközszerver portja:
                  rfc2217://GÉP:PORT, socket://GÉP:PORT (vagy egy fájl, amely
                  ilyen címet tartalmaz).)w";
  return R"(                  A soros port: COM1..COM4 (a munkakönyvtár com1..com4 bejegyzése,
                  ha van, különben /dev/ttyS0../dev/ttyS3, mint a teljes képernyős
                  programban), egy soros eszköz útvonala, vagy egy soros
                  eszközszerver portja: rfc2217://GÉP:PORT, socket://GÉP:PORT
                  (vagy egy fájl, amely ilyen címet tartalmaz).)";
}

// How a run is stopped here: by a signal, or on Windows from its console.
const char* stopRequests() {
  if (platform::stopsAreConsoleEvents())
    return R"(A Ctrl+C, a Ctrl+Break vagy a konzolablak
bezárása azonnal megszakítja a cserét, a port felszabadul, és semmilyen fájl
nem íródik.)";
  return R"(SIGINT, SIGTERM vagy SIGHUP azonnal megszakítja a
cserét, a port és a zárolása felszabadul, és semmilyen fájl nem íródik.)";
}

const char* stopExitCodes() {
  if (platform::stopsAreConsoleEvents())
    return R"(  130    a Ctrl+C állította le
  143    a Ctrl+Break vagy a konzolablak bezárása állította le)";
  return "  128+N  az N számú jelzés állította le: 130 SIGINT, 143 SIGTERM, 129 SIGHUP";
}

const char* examplePort() { return platform::highestComPort() > 4 ? "COM5" : "/dev/ttyUSB0"; }

}  // namespace

const char* commandName(Command c) {
  for (const auto& k : kCommands)
    if (k.command == c) return k.name;
  return "";
}

Parsed parseArguments(const std::vector<std::string>& args) {
  Parsed p;
  Options& o = p.options;
  bool portOption = false;
  platform::CommandLine line(report::usageWords());
  line.addFlag("-h,--help", o.help);
  line.addFlag("--version", o.version);
  line.addFlag("--json", o.json);
  line.addFlag("--force", o.force);
  line.addValue("--port", [&](const std::string& v) -> std::string {
    platform::PortChoice choice;
    switch (platform::parsePortChoice(v, choice)) {
      case platform::PortChoiceError::None: break;
      case platform::PortChoiceError::Empty: return "üres érték";
      case platform::PortChoiceError::NoSuchCom: return "csak " + platform::comNames() + " lehet: " + v;
    }
    // A URL that would not connect is a mistake on the line, not a path to try.
    if (std::string problem = device::netUrlProblem(v); !problem.empty()) return problem + ": " + v;
    o.port = choice;
    portOption = true;
    return "";
  });
  line.addValue("--speed", [&](const std::string& v) -> std::string {
    o.speedIndex = device::speedIndexByName(v);
    portOption = true;
    return o.speedIndex < 0 ? "600, 1200, 2400, 4800 vagy 9600 lehet: " + v : "";
  });
  line.addValue("--format", [&](const std::string& v) -> std::string {
    o.formatIndex = device::formatIndexByName(v);
    portOption = true;
    return o.formatIndex < 0 ? "8N1, 8N2, 8E1, 8E2, 8O1 vagy 8O2 lehet: " + v : "";
  });
  line.addValue("--trace", [&](const std::string& v) -> std::string {
    o.tracePath = v;
    return v.empty() ? "üres fájlnév" : "";
  });
  line.addValue("--if-off", [&](const std::string& v) -> std::string {
    return parseMinutes(v, o.ifOffMinutes) ? "" : "0..1440 perc lehet: " + v;
  });
  std::vector<std::string> words;
  line.addArguments("words", words);
  const char* forceOnlyForUpload = "a --force csak az upload parancshoz való";
  // Arguments come from outside: shown with their control characters escaped.
  auto fail = [&](const std::string& message) {
    p.error = platform::shownText(message);
    return p;
  };
  // The service's commands take no options of ours and are told apart before them: one
  // given after an option is named before the options of its own that follow it.
  if (const std::string first = line.firstWord(args); first == "serve" || first == "passwd")
    return fail("a " + first + " parancs az első szó, a kapcsolói utána: lumvera " + first + " --help");
  if (std::string error = line.parse(args); !error.empty()) return fail(error);

  const CommandName* command = nullptr;
  if (!words.empty()) {
    command = findCommand(words.front());
    if (!command) return fail("ismeretlen parancs: " + words.front());
    o.command = command->command;
  }
  if (o.help || o.version) return p;

  if (!command) {
    if (portOption || o.json || o.ifOffMinutes >= 0)
      return fail("a --port, --speed, --format, --json és --if-off csak parancs mellett érvényes");
    if (o.force) return fail(forceOnlyForUpload);
    return p;
  }
  const std::vector<std::string> files(words.begin() + 1, words.end());
  const std::string name = command->name;
  if (static_cast<int>(files.size()) > command->maxFiles)
    return fail("fölösleges argumentum: " + files[static_cast<size_t>(command->maxFiles)]);
  if (static_cast<int>(files.size()) < command->minFiles) return fail("hiányzik a FÁJL: lumvera " + name + " FÁJL");
  if (!files.empty()) o.file = files[0];
  if (!files.empty() && files[0].empty())
    return fail("üres fájlnév: lumvera " + name + (command->minFiles ? " FÁJL" : " [FÁJL]"));
  if (o.force && o.command != Command::Upload) return fail(forceOnlyForUpload);
  if (o.ifOffMinutes >= 0 && o.command != Command::SetClock)
    return fail("az --if-off csak a set-clock parancshoz való");
  if (o.json && o.command != Command::Read && o.command != Command::Show && o.command != Command::SetClock)
    return fail("a --json csak a read, a show és a set-clock parancshoz való");
  if (o.command == Command::Show && portOption)
    return fail("a show parancs nem használ soros portot: --port, --speed, --format nélkül");
  return p;
}

const std::string& usageText() {
  static const std::string text = std::string(R"(Használat:
  lumvera [--trace FÁJL]         a teljes képernyős program
  lumvera PARANCS [KAPCSOLÓK]    egy feladat terminál nélkül (cron, szkriptek)
  lumvera --help | --version

Parancsok:
  read            Kiolvassa a mikrogép óráját és beállításait, és kiírja őket:
                  a nappali és az éjjeli időtartományt, a bekapcsolási és a
                  kikapcsolási hőmérsékletüket.
  save [FÁJL]     Kiolvassa a beállításokat, és adatfájlba menti (alapértelmezés:
                  a mai mdÉÉHHNN.dat a munkakönyvtárban). Egy korábbi fájlt csak a
                  sikeres írás után, egészében cserél le.
  upload FÁJL     Feltölti az adatfájl beállításait, majd visszaolvassa őket, és
                  csak akkor sikeres, ha a mikrogép pontosan azt tárolja, amit
                  kapott. (A visszaolvasás új: a teljes képernyős program nem
                  végzi el.) Előbb a zónaszerkesztő szabályai szerint ellenőrzi a
                  fájl értékeit (óra 0..23, perc 0..59, hőmérséklet 0..99.5 C°, a
                  kikapcsolási legalább 1 fokkal a bekapcsolási fölött, a két zóna
                  kezdete között legalább 1 óra): amit a szerkesztő nem fogadna el,
                  azt a port megnyitása nélkül elutasítja (4).
    --force       Ellenőrzés nélkül tölt fel.
  set-clock       Feltölti a gép helyi idejét (órát és percet), mint a Mikrogép
                  ablak "Pontos idö letöltése" gombja.
    --if-off PERC Előbb kiolvassa a mikrogép óráját, és csak akkor tölt fel, ha
                  az több mint PERC perccel tér el a gépétől (éjfélen át a rövidebb
                  úton számolva; 0..1440). Az érvénytelen óraállás mindig eltérés.
  show FÁJL       Egy adatfájl beállításait írja ki, mint a read (mikrogép nélkül).
  serve           Szolgáltatásként figyeli a beállítási fájlban felsorolt összes
                  mikrogépet (kapcsolói: lumvera serve --help).
  passwd          A webes felület és az API felhasználóit tartja nyilván
                  (kapcsolói: lumvera passwd --help).

Kapcsolók:
  --port COMn|ÚTVONAL|URL
)") + portLines() + R"(
  --speed BAUD    600, 1200, 2400, 4800 vagy 9600.
  --format F      8N1, 8N2, 8E1, 8E2, 8O1 vagy 8O2: 8 adatbit, paritás (N nincs,
                  E páros, O páratlan), 1 vagy 2 stopbit.
                  A három alapértéke a munkakönyvtár hom.cfg fájljából jön, anélkül
                  COM2, 1200, 8E2. A parancsok a hom.cfg-t soha nem írják.
  --json          Géppel olvasható kimenet (read, show, set-clock): egy JSON
                  objektum, az időpontok "ÓÓ:PP" alakban (ami nem érvényes
                  időpont, az null), a hőmérsékletek °C-ban számként (fél fokra),
                  a nyers bájtok is.
  --trace FÁJL    A soros vonalon küldött és fogadott minden bájtot a fájl végéhez
                  fűzi (a teljes képernyős programban is): bájtcsoportonként egy
                  sor, monoton időbélyeggel (másodperc), iránnyal (tx: a gép küld,
                  rx: a mikrogép küld), a csere nevével (read, settings-upload,
                  clock-upload) és a bájtokkal hexában; a # kezdetű sorok a port
                  megnyitását és beállítását írják le.
  --help          Ez a szöveg.
  --version       A program neve és változata.

Az eredmény a szabványos kimenetre kerül, a hiba egy sorban a szabványos
hibakimenetre. A parancsok nem használnak terminált: cronból, szabványos bemenet
és TERM nélkül is futnak. )" + stopRequests() +
                                  R"(

Kilépési kódok:
  0    kész
  1    a mikrogép nem válaszolt, vagy az átvitel hibás (az upload után az is,
       ha a visszaolvasott beállítás eltér)
  2    hibás parancssor
  3    a soros port nem nyitható meg (nincs ilyen, foglalt, nem soros port,
       nincs jogosultság), vagy csere közben eltűnt
  4    egy fájl nem olvasható vagy nem írható, vagy nem adatfájl, vagy (upload)
       olyan értéket tartalmaz, amelyet a zónaszerkesztő nem fogadna el
)" + stopExitCodes() + R"(

Példák:
  lumvera read --json
  lumvera save
  lumvera upload md240919.dat
  lumvera set-clock --if-off 1
  lumvera --port )" + examplePort() +
                                  R"( --speed 9600 --format 8N1 read
)";
  return text;
}

}  // namespace cli
