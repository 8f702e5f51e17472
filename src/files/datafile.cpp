/*
 * Turns a settings record into a small dated file and back, and supplies the box texts for the
 * result. Saving joins the magic and the raw record in memory and hands them over in one write;
 * loading checks length and magic before it touches the caller's record. The error returned by
 * either is what the failure texts take to choose their wording.
 */
#include "files/datafile.h"

#include <cstdio>
#include <cstring>

#include "files/file_errors.h"
#include "platform/file_io.h"
#include "settings/message_text.h"

namespace files {
namespace {

// Adding 100 handles negative input, where C++ keeps the sign: -1 becomes 99, while 2024 becomes
// 24. With two characters per field the name is 12 characters long and fits the 16-byte buffer.
int twoDigits(int v) { return ((v % 100) + 100) % 100; }

}  // namespace

std::string dataFileName(const platform::LocalTime& date) {
  char name[16];
  std::snprintf(name, sizeof name, "md%02d%02d%02d.dat", twoDigits(date.year), twoDigits(date.month),
                twoDigits(date.day));
  return name;
}

platform::Error saveDataFile(const std::string& path, const sets& data) {
  std::string bytes(dataFileMagic);
  bytes.append(reinterpret_cast<const char*>(&data), sizeof data);
  return platform::writeFileAtomically(path, bytes);
}

platform::Error loadDataFile(const std::string& path, sets& out) {
  const platform::FileBytes file = platform::readFileStart(path, dataFileSize);
  if (file.error) return file.error;
  // A record cut short would mix new bytes with the old ones: refused as a whole.
  const std::string& bytes = file.bytes;
  if (bytes.size() < dataFileSize || !bytes.starts_with(dataFileMagic)) return platform::ErrorCode::BadContents;
  // Copies sizeof(sets) bytes from offset 4 although only dataFileSize was checked, so that
  // constant must stay the magic's length plus the record's size.
  std::memcpy(&out, bytes.data() + dataFileMagic.size(), sizeof out);
  return {};
}

const std::string& savedText() {
  static const std::string text = settings::centredText({"Adatok kimentve"});
  return text;
}

const std::string& saveFailedText() {
  static const std::string text = settings::centredText({" Beállítási adatokat", "nem lehet lementeni"});
  return text;
}

std::string saveFailedText(const platform::Error& why) { return withReasonLine(saveFailedText(), why); }

std::string loadFailedHeadline(const platform::Error& why) {
  switch (why.code) {
    case platform::ErrorCode::None: return {};
    case platform::ErrorCode::Missing: return "Nem letezo adatfile";
    case platform::ErrorCode::BadContents: return "Nem adatfile";
    default: return "Az adatfile nem olvasható";
  }
}

std::string loadFailedText(const platform::Error& why) {
  // The missing file and the wrong contents keep their boxes of old, trailing space
  // included.
  switch (why.code) {
    case platform::ErrorCode::None: return {};
    case platform::ErrorCode::Missing:
    case platform::ErrorCode::BadContents: return settings::centredText({loadFailedHeadline(why) + " "});
    default: return withReasonLine(settings::centredText({loadFailedHeadline(why)}), why);
  }
}

}  // namespace files
