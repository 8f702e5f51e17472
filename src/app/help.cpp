// F1: the help window at the context of the focused view.
#include <optional>
#include <utility>

#include "app/app.h"
#include "platform/codepage.h"
#include "platform/program_location.h"
#include "tv/helpfile.h"
#include "tv/helpwindow.h"
#include "tv/msgbox.h"

namespace {
const char kHelpFileName[] = "HOMHELP.HLP";
}

std::string helpFilePath(const std::string& programDirectory) {
  if (platform::entryExists(kHelpFileName) || programDirectory.empty()) return kHelpFileName;
  return programDirectory + "/" + LUMVERA_HELP_FROM_BIN;
}

void TMyApp::showHelp() {
  // The file is read whole and checked when opened; a damaged one is as good as none.
  std::optional<THelpFile> file = THelpFile::open(helpFilePath(platform::executableDirectory()));
  if (!file) {
    messageBox(platform::toCp("A helpfile-t nem lehet megnyitni"), mfError | mfOKButton);
    return;
  }
  TView* w = validView(new THelpWindow(std::move(*file), getHelpCtx()));
  if (!w) return;
  TDisposer dispose(w);
  execView(w);
}
