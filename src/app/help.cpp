// F1: the help window at the context of the focused view.
#include <fstream>

#include "app/app.h"
#include "platform/codepage.h"
#include "tv/msgbox.h"

void TMyApp::showHelp() {
  std::ifstream file("HOMHELP.HLP", std::ios::in | std::ios::binary);
  if (!file) {
    messageBox(platform::toCp("A helpfile-t nem lehet megnyitni"), mfError | mfOKButton);
    return;
  }
  // The help window comes with the help-file reader.
}
