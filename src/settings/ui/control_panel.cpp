/*
 * Builds the control panel and clears md when the panel it designates is destroyed. controlPanel
 * does not set md itself; that is left to its caller.
 */
#include "settings/ui/control_panel.h"

#include "platform/codepage.h"
#include "tv/controls.h"
#include "ui/commands.h"

TDialog* md = nullptr;

namespace {

class TControlPanel : public TDialog {
 public:
  TControlPanel() : TDialog(TRect(45, 5, 80, 17), "") {}
  ~TControlPanel() override {
    // The comparison matters when a second panel was built: destroying that one must not clear the
    // pointer to the open one.
    if (md == this) md = nullptr;
  }
};

TButton* button(const TRect& r, const char* utf8Title, ushort command, ushort help) {
  auto* b = new TButton(r, platform::toCp(utf8Title), command, bfNormal);
  b->helpCtx = help;
  return b;
}

}  // namespace

TDialog* controlPanel() {
  auto* d = new TControlPanel;
  d->flags = 0;
  d->insert(button(TRect(2, 3, 32, 5), "~N~appali tartomány adatai", cmZone1, hcBeallit));
  d->insert(button(TRect(2, 5, 32, 7), "É~j~jeli tartomány adatai", cmZone2, hcBeallit));
  d->insert(button(TRect(2, 7, 32, 9), "~F~ile kezelés", cmFile, hcNoContext));
  d->insert(button(TRect(2, 9, 32, 11), "Vissza", cmCancel, hcNoContext));
  d->insert(new TStaticText(TRect(2, 1, 33, 2), platform::toCp("\x03Vezérlő panel")));
  // Applies while a button with hcNoContext is focused: a group asks its current view first and
  // falls back on its own context.
  d->helpCtx = hcAbout;
  return d;
}
