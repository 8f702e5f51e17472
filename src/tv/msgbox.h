// Message boxes: a 40x9 dialog centred in the desktop with a text and one OK button.
#pragma once

#include <string>
#include <string_view>

#include "tv/types.h"

struct MsgBoxText {
  static std::string yesText, noText, okText, cancelText;
  static std::string warningText, errorText, informationText, confirmText;
};

// Shows text (code-page bytes) in a box whose title and buttons come from aOptions;
// returns the command that closed it.
ushort messageBox(std::string_view text, ushort aOptions);
// The same with a printf-style format.
ushort messageBox(ushort aOptions, const char* format, ...) __attribute__((format(printf, 2, 3)));
ushort messageBoxRect(const TRect& r, std::string_view text, ushort aOptions);
