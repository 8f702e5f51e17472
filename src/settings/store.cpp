/*
 * Static storage zeroes every record at start, so the settings differ from settings::defaults
 * until those are copied in. The records' own names are local here; other code reaches them
 * through the pointers.
 */
#include "settings/store.h"

namespace {

sets workingRecord;
sets referenceRecord;
set zoneResult;
hDialogData editBuffer;
ido currentTime;

}  // namespace

sets* const stp = &workingRecord;
sets* const stpm = &referenceRecord;
sets* const setpoint[2] = {&workingRecord, &referenceRecord};
set* const Zona = &zoneResult;
hDialogData* const DataPuffer = &editBuffer;
hDialogData* Time1Data = nullptr;
hDialogData* Time2Data = nullptr;
ido* const idop = &currentTime;
bool mikrostat = false;
bool homkibe = false;
