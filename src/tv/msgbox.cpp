/*
 * Turns an option word and a text into a modal dialog and returns the command that ended it. The
 * printf-style overload formats its text, the plain one centres a 40x9 box, and both end in
 * messageBoxRect, which builds the dialog, adds the buttons asked for and runs it on the desktop.
 * Titles and button labels are read from shared strings at each call, so changing one affects the
 * next box.
 */
#include "tv/msgbox.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/codepage.h"
#include "tv/controls.h"
#include "tv/program.h"
#include "tv/window.h"

std::string MsgBoxText::yesText = "~Y~es";
std::string MsgBoxText::noText = "~N~o";
std::string MsgBoxText::okText = "O~K~";
std::string MsgBoxText::cancelText = "Cancel";
std::string MsgBoxText::warningText = "Warning";
std::string MsgBoxText::errorText = "Error";
std::string MsgBoxText::informationText = "Information";
std::string MsgBoxText::confirmText = "Confirm";

ushort messageBoxRect(const TRect& r, std::string_view text, ushort aOptions) {
  const std::string* titles[] = {&MsgBoxText::warningText, &MsgBoxText::errorText, &MsgBoxText::informationText,
                                 &MsgBoxText::confirmText};
  // The low two bits index titles, whose order must follow mfWarning to mfConfirmation: 0x0103
  // gives 3, confirmText.
  auto* dialog = new TDialog(r, *titles[aOptions & 3]);
  TDisposer dispose(dialog);
  dialog->insert(new TStaticText(TRect(3, 2, dialog->size.x - 2, dialog->size.y - 3), text));

  struct Choice {
    ushort flag;
    const std::string* text;
    ushort command;
  };
  const Choice choices[] = {{mfYesButton, &MsgBoxText::yesText, cmYes},
                            {mfNoButton, &MsgBoxText::noText, cmNo},
                            {mfOKButton, &MsgBoxText::okText, cmOK},
                            {mfCancelButton, &MsgBoxText::cancelText, cmCancel}};
  std::vector<TButton*> buttons;
  // Each button adds 10 columns and a gap of 2; starting at -2 drops the gap after the last. Two
  // buttons make 22, so left is 9 in a 40-column box.
  int x = -2;
  for (const auto& c : choices) {
    if (!(aOptions & c.flag)) continue;
    auto* b = new TButton(TRect(0, 0, 10, 2), *c.text, c.command, bfNormal);
    x += 12;
    buttons.push_back(b);
  }
  // Buttons side by side, the row centred: one button lands at TRect(15, 6, 25, 8).
  int left = (dialog->size.x - x) / 2;
  for (TButton* b : buttons) {
    b->moveTo(left, dialog->size.y - 3);
    dialog->insert(b);
    left += 12;
  }
  if (!buttons.empty()) buttons.front()->select();
  // Without a desktop nothing is shown and the caller gets cmCancel.
  return TProgram::deskTop ? TProgram::deskTop->execView(dialog) : cmCancel;
}

ushort messageBox(std::string_view text, ushort aOptions) {
  TRect r(0, 0, 40, 9);
  if (TProgram::deskTop) r.move((TProgram::deskTop->size.x - 40) / 2, (TProgram::deskTop->size.y - 9) / 2);
  return messageBoxRect(r, text, aOptions);
}

ushort messageBox(ushort aOptions, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // Measuring uses up a va_list, so it works on a copy and ap stays fresh for the real formatting.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error makes n negative and leaves the text empty.
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap);
  va_end(ap);
  return messageBox(text, aOptions);
}
