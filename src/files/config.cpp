#include "files/config.h"

#include "files/file_errors.h"
#include "platform/file_io.h"
#include "settings/message_text.h"

namespace {

cDialogData configRecord = files::defaultConfig;

}  // namespace

cDialogData* const ConfigData = &configRecord;

namespace files {

cDialogData loadConfigFile(const std::string& path) {
  // Whatever is no readable regular file of three bytes (a FIFO, a device) is as none.
  const platform::FileBytes file = platform::readFileStart(path, 3);
  if (!file || file.bytes.size() < 3) return defaultConfig;
  const auto speed = static_cast<unsigned char>(file.bytes[0]);
  const auto port = static_cast<unsigned char>(file.bytes[1]);
  const auto format = static_cast<unsigned char>(file.bytes[2]);
  // An index outside its list has no entry in the driver's tables and no item in the
  // dialog's lists.
  if (speed >= speedCount || port >= portCount || format >= formatCount) return defaultConfig;
  return {speed, port, format};
}

platform::Error saveConfigFile(const std::string& path, const cDialogData& config) {
  const char bytes[3] = {static_cast<char>(config.SpeedData & 0xFF), static_cast<char>(config.ComData & 0xFF),
                         static_cast<char>(config.Format & 0xFF)};
  return platform::writeFileAtomically(path, std::string_view(bytes, sizeof bytes));
}

const std::string& configSaveFailedText() {
  static const std::string text = settings::centredText({" Konfigurációs file-t", "nem lehet lementeni"});
  return text;
}

std::string configSaveFailedText(const platform::Error& why) { return withReasonLine(configSaveFailedText(), why); }

}  // namespace files
