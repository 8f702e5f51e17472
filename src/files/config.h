// The serial configuration: speed, port and character format as indexes into their
// lists, kept in the three-byte file hom.cfg.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

// Also the data record of the configuration dialog's three radio-button lists.
struct cDialogData {
  uint16_t SpeedData;  // 0..4: 600, 1200, 2400, 4800, 9600 baud
  uint16_t ComData;    // 0..3: COM 1 .. COM 4
  uint16_t Format;     // 0..5: 8 data bits with 1/2 stop bits and no/even/odd parity
};
static_assert(sizeof(cDialogData) == 6);

// The program's one serial configuration; it starts with the defaults.
extern cDialogData* const ConfigData;

namespace files {

inline constexpr const char* configFileName = "hom.cfg";
inline constexpr int speedCount = 5;
inline constexpr int portCount = 4;
inline constexpr int formatCount = 6;

// 1200 baud, COM 2, 8 data bits, 2 stop bits, even parity.
inline constexpr cDialogData defaultConfig = {1, 1, 3};

// The configuration in the file: its first three bytes are the speed, port and format
// indexes. A file that cannot be read, is shorter than three bytes or holds an index
// outside its list gives the defaults. Bytes after the third are ignored.
cDialogData loadConfigFile(const std::string& path);

// Writes the low bytes of the three indexes as the whole file, replacing an earlier
// one only when the write succeeds.
platform::Error saveConfigFile(const std::string& path, const cDialogData& config);

// Error box text of a failed save, in the code page; with the reason as a last line.
const std::string& configSaveFailedText();
std::string configSaveFailedText(const platform::Error& why);

}  // namespace files
