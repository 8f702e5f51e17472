// The file-operations dialog and the two flows behind it: saving the working settings
// to today's data file and loading settings from a data file chosen in the file dialog.
#pragma once

#include <string>

#include "tv/window.h"

// "File műveletek": save (cmYes), load (cmNo), back (cmCancel); built, not run.
TDialog* fileDialog();

// Full path of the file last chosen in the load's file dialog.
extern std::string fileName;

namespace files::ui {

// Writes stp to today's data file in the working directory and says how it went in a
// message box; false when the file could not be written.
bool saveSettings();

// Lets the user choose a data file and loads it into stp and stpm. Failures are shown
// in a message box; true only when the settings were replaced.
bool loadSettings();

}  // namespace files::ui
