/*
 * Runs a zone dialog on a scratch copy of the zone's texts until they validate or the user
 * cancels. The texts go from Time1Data or Time2Data into *DataPuffer, through the dialog and back,
 * then through calcData1 or calcData2 into *Zona, and on success into *stp. initdata must have run
 * first, or editZone returns false without showing a dialog.
 */
#include "settings/ui/zone_dialog.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "settings/encoding.h"
#include "settings/store.h"
#include "tv/controls.h"
#include "tv/execdialog.h"
#include "tv/inputline.h"
#include "tv/label.h"
#include "tv/msgbox.h"

namespace {

// The limit counts the NUL, so each line transfers 7 bytes and the three together exactly the 21
// bytes of hDialogData.
constexpr int kFieldData = static_cast<int>(hDialogData::fieldSize);

TInputLine* field(const TRect& r) {
  auto* line = new TInputLine(r, kFieldData);
  line->blockCursor();  // overwrite mode
  return line;
}

TDialog* zoneDialog(const char* utf8Title) {
  auto* d = new TDialog(TRect(0, 0, 30, 10), platform::toCp(utf8Title));
  d->options |= ofCentered;
  d->flags = 0;
  // A group transfers data in insertion order, so the input lines must go in as Time, Tmin, Tmax.
  // Labels and buttons carry no data and may stand between them.
  TInputLine* start = field(TRect(18, 1, 27, 2));
  d->insert(start);
  d->insert(new TLabel(TRect(1, 1, 18, 2), platform::toCp("~I~dőzóna kezdete:"), start));
  TInputLine* on = field(TRect(19, 3, 27, 4));
  d->insert(on);
  d->insert(new TLabel(TRect(1, 3, 17, 4), platform::toCp("~B~ekapcs. hőfok:"), on));
  TInputLine* off = field(TRect(19, 5, 27, 6));
  d->insert(off);
  d->insert(new TLabel(TRect(1, 5, 17, 6), platform::toCp("~K~ikapcs. hőfok:"), off));
  d->insert(new TButton(TRect(2, 7, 12, 9), "~O~K", cmOK, bfDefault));
  d->insert(new TButton(TRect(18, 7, 28, 9), "Vissza", cmCancel, bfNormal));
  d->selectNext(False);  // from the start time to the switch-on temperature
  return d;
}

}  // namespace

TDialog* getDate1() { return zoneDialog("1. időzóna"); }
TDialog* getDate2() { return zoneDialog("2. időzóna"); }

namespace settings {

bool editZone(Zone zone) {
  const bool day = zone == Zone::Day;
  for (;;) {
    const hDialogData* form = day ? Time1Data : Time2Data;
    if (!form) return false;  // no text forms yet: nothing to edit from
    std::memcpy(DataPuffer, form, sizeof(hDialogData));
    if (execDialog(day ? getDate1() : getDate2(), DataPuffer) == cmCancel) return false;
    int error = day ? calcData1(DataPuffer) : calcData2(DataPuffer);
    if (error == 0) break;
    if (const std::string* text = zoneErrorMessage(error)) messageBox(*text, mfError | mfOKButton);
  }
  // The zone's text form still holds the old texts after this; without a new initdata from *stp
  // the next edit would start from them.
  applyZone(zone, *Zona, *stp);
  return true;
}

}  // namespace settings
