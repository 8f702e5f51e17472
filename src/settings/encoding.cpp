#include "settings/encoding.h"

#include <algorithm>
#include <cstring>

#include "settings/store.h"

namespace settings {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Shared by both temperature formats; they differ only in whether a non-negative whole
// part gets a leading blank (the printf space flag).
std::string formatTemperature(unsigned char b, bool blankBeforePositive) {
  // Tenths of a degree: (b / 2 - 20) x 10, exact also for odd bytes below 40.
  const int tenths = 5 * b - 200;
  const int magnitude = tenths < 0 ? -tenths : tenths;
  std::string whole = std::to_string(magnitude / 10);
  if (tenths < 0)
    whole.insert(0, 1, '-');
  else if (blankBeforePositive)
    whole.insert(0, 1, ' ');
  if (whole.size() < 2) whole.insert(0, 2 - whole.size(), ' ');
  return whole + '.' + static_cast<char>('0' + magnitude % 10);
}

// The longest text is 6 characters, so the NUL always falls within the 7 bytes copied.
void fillField(char (&field)[hDialogData::fieldSize], const std::string& text) {
  char work[hDialogData::fieldSize + 1];
  std::memset(work, ' ', sizeof work);
  const std::size_t n = std::min(text.size(), hDialogData::fieldSize - 1);
  std::memcpy(work, text.data(), n);
  work[n] = '\0';
  std::memcpy(field, work, hDialogData::fieldSize);
}

hDialogData dayForm;
hDialogData nightForm;

}  // namespace

std::string timeText(unsigned char hourBcd, unsigned char minuteBcd) {
  std::string out;
  out += hourBcd >= 0x10 ? kHexDigits[hourBcd >> 4] : ' ';
  out += kHexDigits[hourBcd & 0x0F];
  out += ':';
  out += kHexDigits[minuteBcd >> 4];
  out += kHexDigits[minuteBcd & 0x0F];
  return out;
}

std::string temperatureText(unsigned char b) { return formatTemperature(b, true); }

std::string panelTemperatureText(unsigned char b) { return formatTemperature(b, false); }

hDialogData zoneForm(const unsigned char* datas, bool day) {
  const int at = day ? 0 : 2, temps = day ? 4 : 6;
  hDialogData form;
  fillField(form.Time, timeText(datas[at], datas[at + 1]));
  fillField(form.Tmin, temperatureText(datas[temps]));
  fillField(form.Tmax, temperatureText(datas[temps + 1]));
  return form;
}

bool setFormField(char (&field)[hDialogData::fieldSize], const std::string& text) {
  if (text.size() > hDialogData::fieldSize - 1) return false;
  fillField(field, text);
  return true;
}

void initdata(const unsigned char* datas) {
  if (Time1Data == nullptr) Time1Data = &dayForm;
  if (Time2Data == nullptr) Time2Data = &nightForm;
  *Time1Data = zoneForm(datas, true);
  *Time2Data = zoneForm(datas, false);
}

}  // namespace settings
