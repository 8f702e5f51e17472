/*
 * Turns the service's TOML text into a checked ServiceConfig, or into one error line with the
 * file, line and key. loadConfig and parseConfig both go through parseConfigFile, which keeps
 * troublesome bytes from the TOML parser, and then configOf, which walks the service table and the
 * device tables. The checks stop at the first problem by throwing a Fault that configOf catches,
 * so no half-filled configuration comes out. Two maps handed from device to device hold the ids
 * and ports seen so far, which is how duplicates are found. Tables of other parts are only checked
 * to be tables, and are reached through ConfigFile::part.
 */
#include "service/config.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "device/line_names.h"
#include "files/datafile.h"
#include "files/file_errors.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/port_check.h"
#include "platform/serial_net.h"
#include "report/readings.h"
#include "service/config_file.h"
#include "service/settings_checks.h"

namespace service {
namespace {

// Thrown by the checks below; caught once, in parseConfig.
struct Fault {
  int line;
  std::string key, what;
};

// Values from the file may hold line breaks and control characters: shown escaped, so
// that a refusal is always one line.
[[noreturn]] void fault(const toml::node& at, const std::string& key, const std::string& what) {
  throw Fault{static_cast<int>(at.source().begin.line), key, platform::shownText(what)};
}

bool validId(const std::string& id) {
  if (id.empty() || id.size() > 32) return false;
  // Plain byte ranges, so the locale has no say, and upper case and accented letters are refused.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

// The keys a table may hold; anything else is refused with its own line.
void onlyKeys(const toml::table& table, const std::string& prefix, const std::vector<std::string>& keys) {
  for (auto&& [key, value] : table) {
    bool known = false;
    for (const std::string& k : keys) known = known || key.str() == k;
    if (!known) {
      int line = static_cast<int>(key.source().begin.line);
      // toml++ counts lines from 1, so 0 means that the key has no position of its own, and the
      // value's line is used.
      if (line == 0) line = static_cast<int>(value.source().begin.line);
      throw Fault{line, prefix + std::string(key.str()), "ismeretlen kulcs"};
    }
  }
}

// The pointer leads into the parsed tree and lives as long as the table does. Null means only that
// the key is absent: a value of the wrong type does not return, since fault throws.
const std::string* text(const toml::table& t, const char* key, const std::string& shown) {
  const toml::node* n = t.get(key);
  if (!n) return nullptr;
  if (!n->is_string()) fault(*n, shown, "szöveg kell (idézőjelek között)");
  return &n->as_string()->get();
}

// Both bounds are allowed values, and an absent key gives nullopt, so the caller's default stands.
// The range is judged in 64 bits, before callers narrow the value to int: 4294967356 is judged as
// itself and not as the 60 it would wrap to.
std::optional<int64_t> integer(const toml::table& t, const char* key, const std::string& shown, int64_t lo,
                               int64_t hi) {
  const toml::node* n = t.get(key);
  if (!n) return std::nullopt;
  if (!n->is_integer()) fault(*n, shown, "egész szám kell");
  int64_t v = n->as_integer()->get();
  if (v < lo || v > hi) fault(*n, shown, std::to_string(lo) + " és " + std::to_string(hi) + " között kell lennie");
  return v;
}

std::string timeZone(const toml::table& root) {
  const toml::node* n = root.get("service");
  if (!n) return {};
  const toml::table* service = n->as_table();
  if (!service) fault(*n, "service", "tábla kell ([service])");
  onlyKeys(*service, "service.", {"timezone"});
  const std::string* zone = text(*service, "timezone", "service.timezone");
  // An absent table and an absent key both end as an empty string with no check; a name that is
  // given must be known to the platform.
  if (!zone) return {};
  if (!platform::timeZoneKnown(*zone))
    fault(*service->get("timezone"), "service.timezone", "ismeretlen időzóna: " + *zone);
  return *zone;
}

// Why a port can never be a serial line.
const char* faultText(platform::PortPathFault f) {
  // There is no default label, so a compiler that checks switches can point out a newly added
  // fault that has no text yet.
  switch (f) {
    case platform::PortPathFault::None: break;
    case platform::PortPathFault::Directory: return "könyvtár, nem soros port";
    case platform::PortPathFault::Fifo: return "nevesített cső (FIFO), nem soros port";
    case platform::PortPathFault::Socket: return "socket, nem soros port";
    case platform::PortPathFault::NotNetEntry:
      return "közönséges fájl, de nem hálózati port címe (rfc2217://GÉP:PORT vagy socket://GÉP:PORT)";
    case platform::PortPathFault::NotCharDevice: return "nem karakteres eszköz, nem soros port";
    case platform::PortPathFault::NotTerminal: return "nem terminál jellegű eszköz";
    case platform::PortPathFault::NotLine: return "a terminál vagy a konzol, nem soros port";
  }
  return "";
}

// Who claimed a port first; the error for a second claim names this id and line.
struct PortUse {
  std::string id;
  int line;
};

// The port as written, placed beside the file; refused when it can never be a serial
// line or another device already names the same port. A missing one is fine: an
// adapter may be plugged in later.
void portOf(const toml::node& at, const std::string& key, const std::string& folder, DeviceConfig& d,
            std::map<std::string, PortUse>& ports) {
  platform::PortChoice choice;
  // fault does not return, so the two error cases need no break and cannot fall through.
  switch (platform::parsePortChoice(d.portText, choice)) {
    case platform::PortChoiceError::Empty: fault(at, key, "üres");
    case platform::PortChoiceError::NoSuchCom: fault(at, key, "csak " + platform::comNames() + " lehet: " + d.portText);
    case platform::PortChoiceError::None: break;
  }
  // A network address is parsed only to refuse a malformed one with its line; the result is
  // dropped and d.portText keeps the address. It must not reach placedIn, which would put the
  // folder in front of it.
  if (d.portText.find("://") != std::string::npos) {
    platform::NetAddress address;
    if (!platform::parseNetUrl(d.portText, address))
      fault(at, key, "hibás hálózati port (rfc2217://GÉP:PORT vagy socket://GÉP:PORT): " + d.portText);
  } else if (choice.portIndex < 0) {
    choice.path = placedIn(choice.path, folder);
  }
  d.port = choice;
  d.comDirectory = folder;
  // Done after the path has been placed, so the look goes to the port beside the file and not to
  // one in the working directory.
  const platform::PortLook look = platform::lookAtPort(choice, folder);
  if (look.fault != platform::PortPathFault::None)
    fault(at, key, std::string(faultText(look.fault)) + ": " + platform::shownText(look.path));
  const int line = static_cast<int>(at.source().begin.line);
  // The map's key is the identity lookAtPort found, not the text as written, so two spellings with
  // one identity clash. emplace leaves an existing entry alone, so on a clash `it` is still the
  // earlier device.
  if (auto [it, fresh] = ports.emplace(look.identity, PortUse{d.id, line}); !fresh)
    fault(at, key,
          "ugyanaz a port, mint a(z) \"" + it->second.id + "\" eszközé (" + std::to_string(it->second.line) +
              ". sor): " + d.portText);
}

void settingsOf(const toml::node& at, const std::string& key, const std::string& folder, DeviceConfig& d,
                const std::string& written) {
  d.settingsPath = placedIn(written, folder);
  sets s{};
  if (platform::Error e = files::loadDataFile(d.settingsPath, s))
    fault(at, key,
          files::fileErrorLine(files::loadFailedHeadline(e), d.settingsPath, e, files::SystemWords::Hungarian));
  // A file that loads can still hold values that break the rules, so its content is judged as a
  // separate step.
  std::string problem = settingsProblem(s);
  if (!problem.empty()) fault(at, key, d.settingsPath + ": " + problem);
  // Stored last: d.settings is set only from a file that both loaded and passed settingsProblem.
  d.settings = s;
}

// Names the service itself uses beside the devices' ids (the MQTT bridge's own topic).
bool reservedId(const std::string& id) { return id == "bridge"; }

DeviceConfig device(const toml::table& t, int index, const std::string& folder, std::map<std::string, int>& idLines,
                    std::map<std::string, PortUse>& ports) {
  // The index counts from 0, so the second [[device]] shows up in errors as device[1].
  const std::string p = "device[" + std::to_string(index) + "].";
  // Comes before the required keys are looked up, so a misspelt "prot" is reported as an unknown
  // key on its own line and not as a missing port.
  onlyKeys(t, p,
           {"id", "name", "port", "speed", "format", "poll_seconds", "clock", "clock_tolerance_seconds", "settings"});
  // Optional keys that are absent leave the values this object starts with.
  DeviceConfig d;
  const std::string* id = text(t, "id", p + "id");
  // A missing key has no node to point at, so the fault takes the line where the device's table
  // starts.
  if (!id) throw Fault{static_cast<int>(t.source().begin.line), p + "id", "hiányzik"};
  if (!validId(*id))
    fault(*t.get("id"), p + "id", "csak a-z, 0-9, _ és - betűkből állhat, 1..32 hosszan: \"" + *id + "\"");
  if (reservedId(*id)) fault(*t.get("id"), p + "id", "\"" + *id + "\" foglalt név, a szolgáltatás maga használja");
  const int line = static_cast<int>(t.get("id")->source().begin.line);
  // The map keeps the line of the first use, which the message for the second one quotes.
  if (auto [it, fresh] = idLines.emplace(*id, line); !fresh)
    fault(*t.get("id"), p + "id", "\"" + *id + "\" már szerepel a(z) " + std::to_string(it->second) + ". sorban");
  // Must be set before portOf runs, which stores d.id in the port map for the message about a
  // shared port.
  d.id = *id;
  if (const std::string* name = text(t, "name", p + "name")) d.name = *name;
  const std::string* port = text(t, "port", p + "port");
  if (!port) throw Fault{static_cast<int>(t.source().begin.line), p + "port", "hiányzik"};
  d.portText = *port;
  portOf(*t.get("port"), p + "port", folder, d, ports);
  if (const toml::node* n = t.get("speed")) {
    if (!n->is_integer()) fault(*n, p + "speed", "egész szám kell");
    // The file gives the speed as an integer, while the lookup goes by name: 9600 becomes "9600".
    // A negative index means that the speed is not in the list.
    d.speedIndex = device::speedIndexByName(std::to_string(n->as_integer()->get()));
    if (d.speedIndex < 0) fault(*n, p + "speed", "csak 600, 1200, 2400, 4800 vagy 9600 lehet");
  }
  if (const std::string* format = text(t, "format", p + "format")) {
    d.formatIndex = device::formatIndexByName(*format);
    if (d.formatIndex < 0) fault(*t.get("format"), p + "format", "csak 8N1, 8N2, 8E1, 8E2, 8O1 vagy 8O2 lehet");
  }
  if (auto v = integer(t, "poll_seconds", p + "poll_seconds", kMinPollSeconds, kMaxPollSeconds))
    d.pollSeconds = static_cast<int>(*v);
  if (const std::string* clock = text(t, "clock", p + "clock")) {
    if (*clock == "keep")
      d.clock = ClockMode::Keep;
    else if (*clock == "off")
      d.clock = ClockMode::Off;
    else
      fault(*t.get("clock"), p + "clock", "\"keep\" vagy \"off\" lehet");
  }
  if (auto v = integer(t, "clock_tolerance_seconds", p + "clock_tolerance_seconds", kMinToleranceSeconds,
                       kMaxToleranceSeconds))
    d.toleranceSeconds = static_cast<int>(*v);
  if (const std::string* file = text(t, "settings", p + "settings"))
    settingsOf(*t.get("settings"), p + "settings", folder, d, *file);
  return d;
}

}  // namespace

ConfigResult configOf(const ConfigFile& file, const std::vector<std::string>& partTables) {
  ConfigResult r;
  const std::string& path = file.path();
  const std::string folder = folderOf(path);
  const toml::table& root = file.root();
  try {
    std::vector<std::string> keys = {"service", "device"};
    // A top-level name that is neither listed here nor handed in is refused as unknown, so a
    // caller must pass the names of all the further tables the file may hold.
    keys.insert(keys.end(), partTables.begin(), partTables.end());
    onlyKeys(root, "", keys);
    // ConfigFile::part gives a null table both for an absent name and for a value that is no
    // table. Without this check a line such as name = 5 would look like a part that was left out.
    for (const std::string& name : partTables)
      if (const toml::node* n = root.get(name); n && !n->is_table()) fault(*n, name, "tábla kell ([" + name + "])");
    ServiceConfig c;
    c.path = path;
    c.timezone = timeZone(root);
    const toml::node* list = root.get("device");
    // There is no node to take a line from, so the fault points at the top of the file.
    if (!list) throw Fault{1, "device", "egy [[device]] sincs: nincs mit figyelni"};
    const toml::array* devices = list->as_array();
    // as_array gives null for anything but an array, so that is tested first. Once this has
    // passed, each element is a table, and the as_table below cannot give null.
    if (!devices || !devices->is_array_of_tables()) fault(*list, "device", "táblák tömbje kell ([[device]])");
    std::map<std::string, int> idLines;
    std::map<std::string, PortUse> ports;
    int index = 0;
    for (const toml::node& n : *devices) c.devices.push_back(device(*n.as_table(), index++, folder, idLines, ports));
    if (c.devices.empty()) fault(*list, "device", "egy [[device]] sincs: nincs mit figyelni");
    // Reached only when no check threw, so a result holds either a configuration or an error, not
    // both.
    r.config = std::move(c);
  } catch (const Fault& f) {
    r.error = path + ":" + std::to_string(f.line) + ": " + f.key + ": " + f.what;
  }
  return r;
}

ConfigResult parseConfig(const std::string& text, const std::string& path, const std::vector<std::string>& partTables) {
  ConfigFileResult file = parseConfigFile(text, path);
  // The error is handed on as it is, since parseConfigFile has already put the path in front.
  if (!file.file) return ConfigResult{std::nullopt, file.error};
  return configOf(*file.file, partTables);
}

ConfigResult loadConfig(const std::string& path, const std::vector<std::string>& partTables) {
  ConfigFileResult file = readConfigFile(path);
  if (!file.file) return ConfigResult{std::nullopt, file.error};
  return configOf(*file.file, partTables);
}

std::string folderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  // "conf/a.toml" gives "conf". A slash at position 0 is a case of its own, because the part
  // before it would be empty and the root folder would be lost.
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string placedIn(const std::string& name, const std::string& folder) {
  // An absolute name needs no folder, and for "." the name already counts from the working
  // directory.
  if (name.empty() || name.front() == '/' || folder == ".") return name;
  // "x.dat" gives "conf/x.dat" in "conf" and "/x.dat" in "/". The folder must not be empty, as
  // back() reads its last character; folderOf never returns an empty one.
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Builds a line of the same form as configOf's errors, but returns it where the checks above
// throw.
std::string PartTable::fault(const toml::node& at, std::string_view key, std::string_view why) const {
  return file_ + ":" + std::to_string(at.source().begin.line) + ": " + std::string(name_) + "." + std::string(key) +
         ": " + platform::shownText(why);
}

PartTable ConfigFile::part(std::string_view name) const {
  // The table handed on lies inside root_ and is not a copy.
  const toml::node* n = root_.get(name);
  return PartTable(n ? n->as_table() : nullptr, name, path_);
}

namespace {

constexpr const char* kNotAscii = "nem ASCII karakter csak egysoros szövegben vagy megjegyzésben állhat";

// Whether the byte at a position of the parse (line and column from 1; every byte is
// one column in the ASCII-only copy) is beyond ASCII.
bool beyondAsciiAt(const std::string& text, const toml::source_position& at) {
  std::size_t offset = 0;
  // Passes line - 1 line breaks to reach the start of the wanted line; a position beyond the last
  // line gives false.
  for (toml::source_index line = 1; line < at.line; ++line) {
    offset = text.find('\n', offset);
    if (offset == std::string::npos) return false;
    ++offset;
  }
  offset += at.column > 0 ? at.column - 1 : 0;
  return offset < text.size() && static_cast<unsigned char>(text[offset]) >= 0x80;
}

// toml++ 3.3 reaches a path it declares unreachable (undefined behaviour) when it asks
// whether some characters beyond ASCII are white space, which it does wherever white
// space may stand, on a broken file too. So the file is parsed first with each byte
// beyond ASCII read as '~', which TOML takes only in strings and comments: a fault is
// then found without those characters. Once that parse is good, such characters are
// known to stand in strings and comments, and are refused in multi-line strings
// (trimmed after a line-ending backslash); this returns that refusal.
std::optional<std::string> unparsableCharacter(const std::string& text, const std::string& path) {
  // What the scan is inside of. Quotes and # mean something else in each state, so the state must
  // be known before a byte can be judged.
  enum class In { Text, Comment, Basic, Literal, MultiLine };
  In in = In::Text;
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      // Only a comment ends with its line here. The first parse has succeeded by now, so a
      // one-line string cannot be open at a line break, and a multi-line one goes on.
      if (in == In::Comment) in = In::Text;
      continue;
    }
    const bool plain = static_cast<unsigned char>(c) < 0x80;
    switch (in) {
      case In::Comment: continue;
      case In::Basic:
        // Passes over the character after a backslash, so that in "a\"b" the middle quote does not
        // end the string.
        if (c == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80)
          ++i;
        else if (c == '"')
          in = In::Text;
        continue;
      case In::Literal:
        // A literal string has no escapes, so a backslash before the quote does not keep it open.
        if (c == '\'') in = In::Text;
        continue;
      case In::MultiLine:
      case In::Text: break;
    }
    // Comments and one-line strings have left through continue above, so a byte that gets here is
    // not in one of the places where such characters may stand.
    if (!plain) return path + ":" + std::to_string(line) + ": " + kNotAscii;
    if (in == In::MultiLine) {
      if (text.compare(i, 3, "\"\"\"") == 0 || text.compare(i, 3, "\'\'\'") == 0) {
        in = In::Text;
        i += 2;
      }
    } else if (c == '#') {
      in = In::Comment;
    } else if (text.compare(i, 3, "\"\"\"") == 0 || text.compare(i, 3, "\'\'\'") == 0) {
      in = In::MultiLine;
      // With the loop's own step this passes all three quotes. They are tried before a single
      // quote, which would read them as an empty string and the start of another.
      i += 2;
    } else if (c == '"') {
      in = In::Basic;
    } else if (c == '\'') {
      in = In::Literal;
    }
  }
  return std::nullopt;
}

}  // namespace

ConfigFileResult parseConfigFile(const std::string& text, const std::string& path) {
  ConfigFileResult r;
  // The byte order mark some editors write first (Windows Notepad's "UTF-8 with BOM")
  // is no character of the file; the check below would take it for three.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The mark holds no line break, so line numbers still match the file. The later steps must use
  // body and not text, or positions on the first line would be three bytes off.
  const std::string body = text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
  try {
    std::string plain = body;
    // One '~' for each byte, not for each character, so that plain and body have the same length
    // and a position in one is valid in the other.
    for (char& c : plain)
      if (static_cast<unsigned char>(c) >= 0x80) c = '~';
    // A file that is ASCII throughout needs no trial and goes straight to the parse at the end.
    if (plain != body) {
      // An error that is not about such a byte is thrown on from the inner handler to the outer
      // one, which reports it in the parser's own words.
      try {
        (void)toml::parse(plain, path);
      } catch (const toml::parse_error& e) {
        // Stopped on such a byte: that is the fault, not the '~' the parser saw.
        if (!beyondAsciiAt(body, e.source().begin)) throw;
        r.error = path + ":" + std::to_string(e.source().begin.line) + ": " + kNotAscii;
        return r;
      }
      if (auto fault = unparsableCharacter(body, path)) {
        r.error = *fault;
        return r;
      }
    }
    // This parse reads body, so the strings keep their accented letters; plain served only to find
    // faults.
    r.file.emplace(path, toml::parse(body, path));
  } catch (const toml::parse_error& e) {
    r.error =
        path + ":" + std::to_string(e.source().begin.line) + ": " + platform::shownText(std::string(e.description()));
  }
  return r;
}

ConfigFileResult readConfigFile(const std::string& path) {
  platform::FileBytes file = platform::readWholeFile(path, kMaxConfigBytes);
  if (!file) {
    // r.file stays empty, which is what loadConfig tests before it goes on to configOf.
    ConfigFileResult r;
    r.error = platform::shownText(path) + ": " + files::fileErrorReason(file.error, files::SystemWords::Hungarian);
    return r;
  }
  return parseConfigFile(file.bytes, path);
}

std::string defaultConfigPath() {
  constexpr const char* kSystemWide = "/etc/lumvera/lumvera.toml";
  // Asks for no bytes, since only the error code matters here.
  platform::FileBytes probe = platform::readFileStart(kSystemWide, 0);
  // Only a missing file leads to the one in the working directory. A system-wide file that exists
  // but cannot be read is still chosen, so loading it reports the failure and no other file
  // quietly takes its place.
  return probe.error != platform::ErrorCode::Missing ? kSystemWide : "lumvera.toml";
}

}  // namespace service
