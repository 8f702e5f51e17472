#include "files/file_errors.h"

#include <cerrno>

#include "settings/message_text.h"

namespace files {

using platform::ErrorCode;

namespace {

// The refusals a file's reading or writing meets, in Hungarian; "" for the rest.
const char* hungarianReason(int err) {
  switch (err) {
    case ENOENT: return "nincs ilyen fájl vagy könyvtár";
    case EACCES: return "nincs jogosultság";
    case EPERM: return "a művelet nem engedélyezett";
    case EISDIR: return "könyvtár, nem fájl";
    case ENOTDIR: return "az útvonal egy tagja nem könyvtár";
    case ELOOP: return "túl sok szimbolikus link";
    case ENAMETOOLONG: return "túl hosszú név";
    case EIO: return "írási vagy olvasási hiba az eszközön";
    case ENOSPC: return "betelt a lemez";
    case EROFS: return "csak olvasható fájlrendszer";
    case EMFILE:
    case ENFILE: return "túl sok nyitott fájl";
    case ENOMEM: return "elfogyott a memória";
    case EBUSY: return "az eszköz foglalt";
    case ENXIO:
    case ENODEV: return "nincs ilyen eszköz";
    default: return "";
  }
}

}  // namespace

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
  if (words == SystemWords::hungarian && *hungarianReason(e.sysErrno)) return hungarianReason(e.sysErrno);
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
