// The settings data file: the four magic bytes "GQTW" and the 8 bytes of a `sets`
// record, 12 bytes in all, named after the date of the save.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "settings/records.h"

namespace files {

inline constexpr std::string_view dataFileMagic = "GQTW";
inline constexpr std::size_t dataFileSize = 12;

// "md" + two digits each of year % 100, month and day + ".dat": md240919.dat.
std::string dataFileName(const platform::LocalTime& date);

// Writes the data file, replacing an earlier one as a whole; true only when it was
// written completely. On failure an earlier file of that name is left unchanged.
bool saveDataFile(const std::string& path, const sets& data);

enum class LoadResult {
  ok,
  cannotOpen,   // the file cannot be opened
  notDataFile,  // no magic, or fewer than 8 bytes after it
};

// Reads a data file into `out`. Only `ok` changes `out`; bytes after the twelfth are
// ignored and the values are taken unchecked.
LoadResult loadDataFile(const std::string& path, sets& out);

// Message texts in the code page, each line centred.
const std::string& savedText();                     // confirmation after a save
const std::string& saveFailedText();                // error box of a failed save
const std::string& loadFailedText(LoadResult why);  // error box of a failed load; "" for ok

}  // namespace files
