#include "device/line_names.h"

#include <strings.h>

#include <string>

#include "device/driver.h"

namespace device {
namespace {

constexpr const char* kFormatNames[6] = {"8N1", "8N2", "8E1", "8E2", "8O1", "8O2"};

}  // namespace

int speedIndexByName(std::string_view text) {
  for (int i = 0; i < 5; ++i)
    if (text == std::to_string(baud[i][0])) return i;
  return -1;
}

int formatIndexByName(std::string_view text) {
  for (int i = 0; i < 6; ++i)
    if (text.size() == 3 && strncasecmp(text.data(), kFormatNames[i], 3) == 0) return i;
  return -1;
}

const char* formatName(int formatIndex) {
  return formatIndex >= 0 && formatIndex < 6 ? kFormatNames[formatIndex] : kFormatNames[2];
}

}  // namespace device
