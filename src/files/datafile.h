// The settings data file: the four magic bytes "GQTW" and the 8 bytes of a `sets`
// record, 12 bytes in all, named after the date of the save.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"
#include "settings/records.h"

namespace files {

inline constexpr std::string_view dataFileMagic = "GQTW";
inline constexpr std::size_t dataFileSize = 12;

// "md" + two digits each of year % 100, month and day + ".dat": md240919.dat.
std::string dataFileName(const platform::LocalTime& date);

// Writes the data file, replacing an earlier one as a whole; no error only when it was
// written completely. On failure an earlier file of that name is left unchanged.
platform::Error saveDataFile(const std::string& path, const sets& data);

// Reads a data file into `out`: the file system's error when it cannot be read,
// BadContents when it holds no magic or fewer than 8 bytes after it. Only success
// changes `out`; bytes after the twelfth are ignored and the values are taken unchecked.
platform::Error loadDataFile(const std::string& path, sets& out);

// Message texts in the code page, each line centred.
const std::string& savedText();       // confirmation after a save
const std::string& saveFailedText();  // error box of a failed save
// The same with the reason as a last line.
std::string saveFailedText(const platform::Error& why);
// The error box of a failed load: "Nem letezo adatfile " for a missing file,
// "Nem adatfile " for one that is not a data file, else that the file cannot be read
// with the reason; "" for no error.
std::string loadFailedText(const platform::Error& why);
// The same as one headline for the command line (without the reason).
std::string loadFailedHeadline(const platform::Error& why);

}  // namespace files
