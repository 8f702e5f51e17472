// The program's one copy of the settings, shared by every subsystem. The records live
// in static storage for the whole run; the pointers never change (except that the two
// zone text forms are set by the first initdata), so a pointer taken to any record stays
// valid until the program ends.
#pragma once

#include "settings/records.h"

extern sets* const stp;                // working settings: shown, edited, uploaded, saved
extern sets* const stpm;               // reference copy as last read from the device or a file
extern sets* const setpoint[2];        // [0] designates *stp, [1] *stpm
extern set* const Zona;                // result of the latest zone validation
extern hDialogData* const DataPuffer;  // text form being edited in a zone dialog
extern hDialogData* Time1Data;         // day zone text form; null until the first initdata
extern hDialogData* Time2Data;         // night zone text form; null until the first initdata
extern ido* const idop;                // the current time
extern bool mikrostat;                 // the last device exchange succeeded
extern bool homkibe;                   // temperature-readout switch

namespace settings {

// The built-in settings every start begins with: day from 8:00 at 20.0..22.0 C,
// night from 22:00 at 18.0..20.0 C.
inline constexpr sets defaults = {0x08, 0x00, 0x22, 0x00, 0x50, 0x54, 0x4C, 0x50};

}  // namespace settings
