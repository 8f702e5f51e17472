/*
 * Words a platform error for its reader: fileErrorReason picks the reason, and the other two
 * functions attach it to a one-line message or to a box text. Both leave the reason off when it
 * comes back empty, as it does for None and BadContents.
 */
#include "files/file_errors.h"

#include "settings/message_text.h"

namespace files {

using platform::ErrorCode;

std::string fileErrorReason(const platform::Error& e, SystemWords words) {
  switch (e.code) {
    case ErrorCode::None: return {};
    case ErrorCode::NotRegularFile: return "nem közönséges fájl";
    case ErrorCode::Terminal: return "terminál, nem fájl";
    case ErrorCode::NoReader: return "a FIFO-t senki sem olvassa";
    case ErrorCode::ThePort: return "ez maga a soros port";
    case ErrorCode::TooLarge: return "a fájl túl nagy";
    case ErrorCode::BadContents: return {};  // the headline says what is wrong with it
    case ErrorCode::UnsafeLink: return "más felhasználó szimbolikus linkje közös könyvtárban";
    default: break;
  }
  // An empty Hungarian text means there is no translation for this errno, so control falls through
  // to the system's wording, and to a general Hungarian phrase if that is empty too.
  if (words == SystemWords::Hungarian)
    if (const char* hungarian = platform::hungarianSystemReason(e.sysErrno); *hungarian) return hungarian;
  std::string reason = platform::systemReason(e.sysErrno);
  return reason.empty() ? "ismeretlen hiba" : reason;
}

std::string fileErrorLine(std::string_view headline, const std::string& path, const platform::Error& e,
                          SystemWords words) {
  std::string line = std::string(headline) + ": " + platform::shownText(path);
  if (std::string reason = fileErrorReason(e, words); !reason.empty()) line += ": " + reason;
  return line;
}

std::string withReasonLine(const std::string& boxText, const platform::Error& e) {
  const std::string reason = fileErrorReason(e);
  return reason.empty() ? boxText : boxText + "\n" + settings::centredText({reason});
}

}  // namespace files
