// The serial configuration dialog: speed, port and character format, put into force in
// the serial driver and kept in hom.cfg when confirmed.
#pragma once

#include "tv/window.h"

namespace device {
class Driver;
}

// Builds the dialog "Konfiguráció" (not run): three radio-button lists whose values
// transfer, in order, as the fields of a cDialogData; focus on the port list.
TDialog* createConfigDialog();

// Runs the dialog on ConfigData. On OK the chosen settings go to driver (format,
// port, speed, then setmodem) and to hom.cfg through saveConfig(). Returns the command
// that ended the dialog. The device dialog's cmKonfig branch calls this.
ushort runConfigDialog(device::Driver& driver);

// Writes ConfigData to hom.cfg and programs the port once more; when the file cannot be
// written, shows the error box and leaves the old file as it was. The device dialog's
// member of the same name forwards here as ::saveConfig().
void saveConfig(device::Driver& driver);
