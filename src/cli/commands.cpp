#include "cli/commands.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "device/driver.h"
#include "device/messages.h"
#include "device/port_text.h"
#include "device/protocol.h"
#include "files/config.h"
#include "files/datafile.h"
#include "files/file_errors.h"
#include "platform/file_io.h"
#include "platform/port_choice.h"
#include "platform/system.h"
#include "report/program_words.h"
#include "report/readings.h"
#include "report/trace_file.h"
#include "settings/encoding.h"
#include "settings/message_text.h"
#include "settings/validation.h"

namespace cli {
namespace {

using device::Outcome;

// The result on standard output; one that cannot be written all (a full disk, a closed
// pipe) is a failure that says so.
int writeOut(Context& c, const std::string& text) {
  errno = 0;
  if (platform::writeText(c.out, text) && !std::ferror(c.out)) return kDone;
  platform::writeText(c.err,
                      std::string("lumvera: a kimenet nem írható: ") + std::strerror(errno ? errno : EIO) + "\n");
  return kFileFailed;
}

std::string messageLine(std::span<const std::string_view> lines) {
  return report::oneLine(settings::centredText(lines));
}

// The driver on the run's port, for as long as the command runs: hom.cfg gives port,
// speed and format, the options override them. Closing closes the port, which gives up
// its lock.
class DeviceLink {
 public:
  DeviceLink(const Options& o, Context& c, device::LineTrace* trace)
      : config_(files::loadConfigFile(files::configFileName)),
        chosen_(o.port.value_or(platform::PortChoice{config_.ComData, {}}), c.comPorts),
        driver_(chosen_, c.stop, c.clock, trace) {
    int portIndex = o.port && o.port->portIndex >= 0 ? o.port->portIndex : config_.ComData;
    driver_.RS_sebes = static_cast<int16_t>(o.speedIndex >= 0 ? o.speedIndex : config_.SpeedData);
    driver_.RS_format = static_cast<int16_t>(o.formatIndex >= 0 ? o.formatIndex : config_.Format);
    driver_.port(portIndex);
    driver_.setmodem();
  }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  bool ready() const { return !driver_.portFault(); }
  device::Driver& driver() { return driver_; }

 private:
  cDialogData config_;
  platform::ChosenPortOpener chosen_;
  device::Driver driver_;
};

class Job {
 public:
  Job(const Options& o, Context& c, device::LineTrace* trace) : o_(o), c_(c), trace_(trace) {}

  int read() {
    device::Bank bank{};
    {
      DeviceLink link(o_, c_, trace_);
      if (!link.ready()) return portFailed(link);
      if (int code = readDevice(link, bank, ""); code != kDone) return code;
    }
    return print(o_.json ? report::jsonLine(report::readingObject(bank)) + "\n"
                         : report::settingsText(report::settingsOf(bank), report::clockOf(bank)));
  }

  int save() {
    device::Bank bank{};
    {
      DeviceLink link(o_, c_, trace_);
      if (!link.ready()) return portFailed(link);
      if (int code = readDevice(link, bank, ""); code != kDone) return code;
    }
    const std::string path = o_.file.empty() ? files::dataFileName(c_.clock.localTime()) : o_.file;
    sets s = report::settingsOf(bank);
    if (int code = stopped(); code != kDone) return code;
    if (const platform::Error e = files::saveDataFile(path, s))
      return fail(kFileFailed, files::fileErrorLine(report::oneLine(files::saveFailedText()), path, e));
    return print(report::oneLine(files::savedText()) + ": " + path + "\n" +
                 report::settingsText(s, report::clockOf(bank)));
  }

  int upload() {
    sets s{};
    if (int code = loadFile(s); code != kDone) return code;
    if (std::optional<settings::Refusal> r = settings::refusedByEditor(s); r && !o_.force)
      return fail(kFileFailed, platform::shownText(o_.file) + ": " + report::refusalText(s, *r) +
                                   "; a zónaszerkesztő ezt nem fogadná el (feltöltés mégis: --force)");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    device::Bank back{};
    {
      DeviceLink link(o_, c_, trace_);
      if (!link.ready()) return portFailed(link);
      device::Bank bank{};
      device::Upload u = device::uploadSettings(link.driver(), bank, bytes, /*frameAfterBreak=*/false);
      if (int code = uploadFailed(link, u); code != kDone) return code;
      if (int code = readDevice(
              link, back, messageLine(device::messages::settingsUploaded) + ", de a visszaolvasás nem sikerült: ");
          code != kDone)
        return code;
    }
    if (std::memcmp(&back[device::kSettingsAt], bytes, sizeof s) != 0)
      return fail(kDeviceFailed, "A mikrogép mást tárol, mint amit kapott: feltöltve " +
                                     report::hexBytes(bytes, sizeof s) + ", visszaolvasva " +
                                     report::hexBytes(&back[device::kSettingsAt], sizeof s));
    return print(messageLine(device::messages::settingsUploaded) + " és visszaolvasva: " + o_.file + "\n" +
                 report::settingsText(s, std::nullopt));
  }

  int setClock() {
    DeviceLink link(o_, c_, trace_);
    if (!link.ready()) return portFailed(link);
    std::string said;
    nlohmann::ordered_json json = {{"pc_clock", nullptr}};  // set when printed, first in the object
    auto printJson = [&](const platform::LocalTime& pc, bool uploaded) {
      json["pc_clock"] = pcClock(pc);
      json["uploaded"] = uploaded;
      return print(report::jsonLine(json) + "\n");
    };
    if (o_.ifOffMinutes >= 0) {
      device::Bank bank{};
      if (int code = readDevice(link, bank, ""); code != kDone) return code;
      const uint8_t hour = bank[device::kClockHour], minute = bank[device::kClockMinute];
      platform::LocalTime pc = c_.clock.localTime();
      std::optional<int> device = report::minuteOfDay(hour, minute);
      const int pcMinute = pc.hour * 60 + pc.minute;
      std::optional<int> off;
      if (device) off = report::minutesApart(*device, pcMinute);
      said = "A mikrogép órája " + report::clockText(hour, minute) + ", a gépé " + pcClock(pc) + ": " +
             (off ? std::to_string(*off) + " perc eltérés" : std::string("érvénytelen óraállás"));
      json["device_clock"] = report::timeJson(hour, minute);
      json["off_minutes"] = off ? nlohmann::ordered_json(*off) : nullptr;
      if (off && *off <= o_.ifOffMinutes) {
        if (o_.json) return printJson(pc, false);
        return print(said + ", nem kell állítani\n");
      }
      said += "\n";
    }
    platform::LocalTime pc = c_.clock.localTime();
    device::Bank bank{};
    device::Upload u = device::uploadClock(link.driver(), bank, settings::hex(static_cast<unsigned char>(pc.minute)),
                                           settings::hex(static_cast<unsigned char>(pc.hour)));
    if (int code = uploadFailed(link, u); code != kDone) return code;
    if (o_.json) return printJson(pc, true);
    return print(said + messageLine(device::messages::clockUploaded) + ": " + pcClock(pc) + "\n");
  }

  int show() {
    sets s{};
    if (int code = loadFile(s); code != kDone) return code;
    return print(o_.json ? report::settingsJson(s, std::nullopt) : report::settingsText(s, std::nullopt));
  }

 private:
  int fail(int code, const std::string& line) {
    platform::writeText(c_.err, "lumvera: " + line + "\n");
    return code;
  }

  int print(const std::string& text) {
    if (int code = stopped(); code != kDone) return code;
    return writeOut(c_, text);
  }

  // A stop signal came: nothing more is done.
  int stopped() {
    int sig = c_.stop.stopSignal();
    if (sig == 0) return kDone;
    return fail(stoppedExitCode(sig),
                messageLine(device::messages::userBreak) + " (" + platform::stopSignalName(sig) + ")");
  }

  int portFailed(DeviceLink& link) {
    return fail(kPortFailed,
                std::string(device::messages::portUnusable) + " " + device::portFaultText(link.driver().portFault()));
  }

  // The code and message of an exchange that did not succeed; kDone for ok.
  int outcomeFailed(DeviceLink& link, Outcome o, const std::string& prefix) {
    if (int code = stopped(); code != kDone) return code;
    switch (o) {
      case Outcome::Ok: return kDone;
      case Outcome::NoPort: return portFailed(link);
      case Outcome::Timeout: return fail(kDeviceFailed, prefix + messageLine(device::messages::timeout));
      case Outcome::UserBreak: return fail(kDeviceFailed, prefix + messageLine(device::messages::userBreak));
      case Outcome::TransferError: return fail(kDeviceFailed, prefix + messageLine(device::messages::transferError));
    }
    return kDeviceFailed;
  }

  int readDevice(DeviceLink& link, device::Bank& bank, const std::string& prefix) {
    if (int code = stopped(); code != kDone) return code;
    return outcomeFailed(link, device::readExchange(link.driver(), bank), prefix);
  }

  // An upload counts when its frame was acknowledged; a handshake that failed before a
  // frame that failed too means there was no connection.
  int uploadFailed(DeviceLink& link, const device::Upload& u) {
    if (int code = stopped(); code != kDone) return code;
    if (u.handshake == Outcome::NoPort || u.frame == Outcome::NoPort) return portFailed(link);
    if (u.frame == Outcome::Ok) return kDone;
    if (u.handshake != Outcome::Ok || !u.frame) return fail(kDeviceFailed, messageLine(device::messages::noConnection));
    return outcomeFailed(link, *u.frame, "");
  }

  int loadFile(sets& s) {
    const platform::Error e = files::loadDataFile(o_.file, s);
    if (!e) return kDone;
    return fail(kFileFailed, files::fileErrorLine(files::loadFailedHeadline(e), o_.file, e));
  }

  static std::string pcClock(const platform::LocalTime& t) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", t.hour, t.minute);
    return b;
  }

  const Options& o_;
  Context& c_;
  device::LineTrace* trace_;
};

}  // namespace

int run(const Options& o, Context& c) {
  if (o.help) return writeOut(c, usageText());
  if (o.version) return writeOut(c, report::versionText() + "\n");
  std::unique_ptr<device::LineTrace> trace;
  if (!o.tracePath.empty() && o.command != Command::Show) {
    std::string error;
    trace = report::openTrace(o.tracePath, c.clock, report::versionText() + " " + commandName(o.command), error,
                              o.port ? o.port->path : std::string());
    if (!trace) {
      platform::writeText(c.err, "lumvera: " + error + "\n");
      return kFileFailed;
    }
  }
  Job job(o, c, trace.get());
  int code = kUsage;
  switch (o.command) {
    case Command::Read: code = job.read(); break;
    case Command::Save: code = job.save(); break;
    case Command::Upload: code = job.upload(); break;
    case Command::SetClock: code = job.setClock(); break;
    case Command::Show: code = job.show(); break;
    case Command::None: break;
  }
  // The job's result stands; that its trace is incomplete is said once.
  if (platform::Error e; trace && trace->takeWriteWarning(e))
    platform::writeText(c.err, "lumvera: " + report::traceWriteWarning(o.tracePath, e) + "\n");
  return code;
}

}  // namespace cli
