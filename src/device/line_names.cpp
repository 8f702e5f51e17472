/*
 * Converts between the indexes the driver takes and the short names people type, by linear search.
 * Speeds are compared with the decimal text of the driver's `baud` rows, formats with a name list
 * that must stay in the order of `lcrTable`.
 */
#include "device/line_names.h"

#include <algorithm>
#include <string>

#include "device/driver.h"

namespace device {
namespace {

constexpr const char* kFormatNames[6] = {"8N1", "8N2", "8E1", "8E2", "8O1", "8O2"};

// ASCII letters alike in either case (the names are ASCII; no locale involved).
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

int speedIndexByName(std::string_view text) {
  // The text must match exactly: "09600" or "9600 " gives -1.
  for (int i = 0; i < 5; ++i)
    if (text == std::to_string(baud[i][0])) return i;
  return -1;
}

int formatIndexByName(std::string_view text) {
  for (int i = 0; i < 6; ++i)
    if (sameIgnoringCase(text, kFormatNames[i])) return i;
  return -1;
}

const char* formatName(int formatIndex) {
  return formatIndex >= 0 && formatIndex < 6 ? kFormatNames[formatIndex] : kFormatNames[2];
}

}  // namespace device
