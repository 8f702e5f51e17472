// The control panel: the program's one modeless dialog, with the buttons for the two
// zone edits, the file operations and closing the panel.
#pragma once

#include "tv/window.h"

// The open control panel, or null. A panel clears it when it is destroyed, however that
// happens, so it never designates a panel that is gone.
extern TDialog* md;

// Builds a new control panel (not yet inserted anywhere). Its buttons only post their
// commands; the application opens, raises and closes it.
TDialog* controlPanel();
