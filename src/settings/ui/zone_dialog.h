// The zone dialogs and the edit loop that runs them until the zone is valid or the
// user gives up.
#pragma once

#include "settings/validation.h"
#include "tv/window.h"

// A new, unexecuted zone dialog: start time, switch-on and switch-off temperature, the
// data of an hDialogData. It opens on the switch-on temperature.
TDialog* getDate1();  // "1. időzóna", the day zone
TDialog* getDate2();  // "2. időzóna", the night zone

namespace settings {

// Edits one zone from its text form until a valid attempt or a cancel. A single problem
// is explained in an error box, several show none; either way the dialog comes back
// with the zone's current texts. A valid zone is written into *stp (only there) and
// true returned; the caller then refreshes what shows the settings.
bool editZone(Zone zone);

}  // namespace settings
