/*
 * Builds the program's fixed dialogs on the heap without running them; exitFlow() and the
 * constructor pass them to execDialog(), and exitFlow() goes on only when the answer is cmOK. Both
 * questions share one builder and differ in text and in the button that starts with the focus.
 */
#include "app/app.h"
#include "platform/codepage.h"
#include "tv/controls.h"

using platform::toCp;

namespace {

TDialog* question(std::string_view title, std::string_view text, TRect textBounds) {
  auto* d = new TDialog(TRect(0, 0, 30, 6), toCp(title));
  d->options |= ofCentered;
  // No frame flags: the box can't be moved and has no close icon, so a button or Esc ends it.
  d->flags = 0;
  d->insert(new TStaticText(textBounds, toCp(text)));
  d->insert(new TButton(TRect(1, 3, 10, 5), toCp("~I~gen"), cmOK, bfDefault));
  d->insert(new TButton(TRect(18, 3, 27, 5), toCp("~N~em"), cmCancel, bfNormal));
  return d;
}

}  // namespace

TDialog* kilepDialog() {
  // The \x03 centres its line and stands in its own literal, because a following B would be read
  // as another hex digit.
  TDialog* d = question("Kilépés",
                        "\x03"
                        "Biztos benne ?",
                        TRect(1, 1, 29, 2));
  // From "Nem", the last selectable control, one step forward wraps to "Igen".
  d->selectNext(False);
  return d;
}

TDialog* mentesDialog() {
  // The focus stays on "Nem": Enter and Esc both decline the save.
  return question("Adat kimentés",
                  "\x03"
                  "A beállításokat el kell\n\x03"
                  "menteni ? ",
                  TRect(3, 1, 29, 3));
}

TDialog* Tarnavik() {
  auto* d = new TDialog(TRect(11, 7, 50, 20), "");
  d->flags = 0;
  d->options |= ofCentered;
  d->insert(new TStaticText(TRect(12, 2, 27, 3), toCp("\x03Lumvera")));
  d->insert(new TStaticText(TRect(14, 5, 24, 6), toCp(" Tarnavik")));
  d->insert(new TStaticText(TRect(10, 7, 29, 8), toCp("Tel.: 06 1 555 0142")));
  d->insert(new TStaticText(TRect(9, 6, 34, 7), toCp("1117 Budapest, Gép u. 12.")));
  auto* ok = new TButton(TRect(14, 10, 24, 12), toCp("Tovább"), cmOK, bfDefault);
  d->insert(ok);
  ok->select();
  return d;
}
