/*
 * Judges settings by the zone editor's own checks and turns a refusal into one line of Hungarian
 * text. A whole record is checked as it stands, while a change is typed into the editor's text
 * form zone by zone, on a working copy. In both cases an empty string means success.
 */
#include "service/settings_checks.h"

#include "report/readings.h"
#include "settings/encoding.h"
#include "settings/validation.h"

namespace service {
namespace {

const char* zoneWord(settings::Zone zone) { return zone == settings::Zone::Day ? "nappali" : "éjjeli"; }

// Every message of the error bits (the editor shows one; here all are worth telling).
std::string zoneProblem(settings::Zone zone, int error) {
  std::string words;
  // Bit n of the error selects message n, so an error of 5 joins messages 0 and 2 with a
  // semicolon.
  for (size_t bit = 0; bit < settings::mBhiba().size(); ++bit)
    if (error & (1 << bit)) words += (words.empty() ? "" : "; ") + report::oneLine(settings::mBhiba()[bit]);
  return std::string(zoneWord(zone)) + " zóna: " + words;
}

}  // namespace

std::string settingsProblem(const sets& s) {
  std::optional<settings::Refusal> r = settings::refusedByEditor(s);
  return r ? report::refusalText(s, *r) : std::string();
}

std::string applyChange(const sets& current, const SettingsChange& change, sets& out) {
  sets s = current;
  struct Fields {
    settings::Zone zone;
    const std::optional<std::string>*from, *on, *off;
  };
  const Fields zones[2] = {{settings::Zone::Day, &change.dayFrom, &change.dayOn, &change.dayOff},
                           {settings::Zone::Night, &change.nightFrom, &change.nightOn, &change.nightOff}};
  for (const Fields& z : zones) {
    if (!*z.from && !*z.on && !*z.off) continue;
    // The form starts from the zone's present values, so a single changed field is checked
    // together with the two left alone.
    hDialogData form = settings::zoneForm(s, z.zone == settings::Zone::Day);
    std::pair<char(*)[hDialogData::fieldSize], const std::optional<std::string>*> fields[3] = {
        {&form.Time, z.from}, {&form.Tmin, z.on}, {&form.Tmax, z.off}};
    for (auto& [field, value] : fields)
      if (*value && !settings::setFormField(*field, **value))
        return std::string(zoneWord(z.zone)) + " zóna: túl hosszú érték: \"" + **value + "\"";
    set result{};
    if (int error = settings::validateZone(z.zone, form, s, result); error != 0) return zoneProblem(z.zone, error);
    settings::applyZone(z.zone, result, s);
  }
  // Reached only when no zone was refused: a bad night value leaves out untouched even if the day
  // zone had passed.
  out = s;
  return {};
}

}  // namespace service
