#include "files/datafile.h"

#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "settings/message_text.h"

namespace files {
namespace {

int twoDigits(int v) { return ((v % 100) + 100) % 100; }

}  // namespace

std::string dataFileName(const platform::LocalTime& date) {
  char name[16];
  std::snprintf(name, sizeof name, "md%02d%02d%02d.dat", twoDigits(date.year), twoDigits(date.month),
                twoDigits(date.day));
  return name;
}

bool saveDataFile(const std::string& path, const sets& data) {
  std::string bytes(dataFileMagic);
  bytes.append(reinterpret_cast<const char*>(&data), sizeof data);
  return platform::writeFileAtomically(path, bytes);
}

LoadResult loadDataFile(const std::string& path, sets& out) {
  const platform::FileBytes file = platform::readFileStart(path, dataFileSize);
  if (file.error == platform::ReadError::cannotOpen) return LoadResult::cannotOpen;
  // A directory, a FIFO or a device is there but is no data file. A record cut short
  // would mix new bytes with the old ones: refused as a whole.
  const std::string& bytes = file.bytes;
  if (!file || bytes.size() < dataFileSize || !bytes.starts_with(dataFileMagic)) return LoadResult::notDataFile;
  std::memcpy(&out, bytes.data() + dataFileMagic.size(), sizeof out);
  return LoadResult::ok;
}

const std::string& savedText() {
  static const std::string text = settings::centredText({"Adatok kimentve"});
  return text;
}

const std::string& saveFailedText() {
  static const std::string text = settings::centredText({" Beállítási adatokat", "nem lehet lementeni"});
  return text;
}

const std::string& loadFailedText(LoadResult why) {
  static const std::string none;
  static const std::string cannotOpen = settings::centredText({"Nem letezo adatfile "});
  static const std::string notDataFile = settings::centredText({"Nem adatfile "});
  switch (why) {
    case LoadResult::cannotOpen: return cannotOpen;
    case LoadResult::notDataFile: return notDataFile;
    case LoadResult::ok: break;
  }
  return none;
}

}  // namespace files
