// How the commands and the service word settings and clock times: in the settings
// panel's words, or as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "device/protocol.h"
#include "settings/records.h"
#include "settings/validation.h"

namespace report {

struct DeviceClock {
  uint8_t hourBcd;
  uint8_t minuteBcd;
};

// The settings and the clock in a read exchange's bank.
sets settingsOf(const device::Bank& bank);
DeviceClock clockOf(const device::Bank& bank);

// "12:30" from BCD bytes; bytes that are no BCD show their hex digits ("1a:05").
std::string clockText(uint8_t hourBcd, uint8_t minuteBcd);
// Minutes since midnight, or nothing when the bytes are no valid time of day.
std::optional<int> minuteOfDay(uint8_t hourBcd, uint8_t minuteBcd);
// clockText() as JSON, or null when the bytes are no valid time of day.
nlohmann::ordered_json timeJson(uint8_t hourBcd, uint8_t minuteBcd);
// How far apart two times of day are, the short way round midnight (0..720).
int minutesApart(int a, int b);

// The clock (when given) and both zones, one item a line, as the panel words them.
std::string settingsText(const sets& s, const std::optional<DeviceClock>& clock);
// The same as one JSON object, as `read --json` prints it and the service publishes it:
// times "HH:MM" (null when the bytes are no valid time of day), temperatures in °C, and
// the raw bytes. Keys keep their order.
nlohmann::ordered_json settingsObject(const sets& s, const std::optional<DeviceClock>& clock);
// The clock and settings of a read exchange's bank.
nlohmann::ordered_json readingObject(const device::Bank& bank);
// A JSON value on one line with a blank after each ':' and ',', as the commands print it.
std::string jsonLine(const nlohmann::ordered_json& value);
// settingsObject() on one line, ending with a line feed.
std::string settingsJson(const sets& s, const std::optional<DeviceClock>& clock);

// What the zone editor would refuse in the settings, on one line (UTF-8): the field,
// its value and the editor's own message ("a nappali időtartomány kezdete 25:00: Hibás
// az óra beállítás ( 0 - 23 )").
std::string refusalText(const sets& s, const settings::Refusal& refusal);

// A message box's text (code page, centred lines) on one line, UTF-8: the lines
// trimmed and joined by a blank.
std::string oneLine(const std::string& boxText);

// "06 30 22 00 ..." for the bytes of a record.
std::string hexBytes(const uint8_t* bytes, int n);

}  // namespace report
