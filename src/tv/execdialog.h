// Runs a dialog modally in the desktop with optional data transfer, then disposes of it.
#pragma once

#include "tv/window.h"

// Returns the command that ended the dialog; cmCancel when the dialog could not be
// built. On every ending but cmCancel the controls' values are copied back into data.
ushort execDialog(TDialog* d, void* data);
