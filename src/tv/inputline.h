// A one-line text field. It holds code-page bytes and transfers them as a NUL-terminated
// string of a fixed size.
#pragma once

#include <string>

#include "tv/view.h"

class TInputLine : public TView {
 public:
  // aMaxLen is the data size with the terminating NUL: the line holds at most
  // aMaxLen - 1 characters. Starts in insert mode; blockCursor() switches to overwrite.
  TInputLine(const TRect& bounds, int aMaxLen);

  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  // Gaining the selection selects the whole text (typing then replaces it); losing it
  // clears the selection.
  void setState(ushort aState, Boolean enable) override;

  // maxLen bytes: the text, then NULs up to the end.
  ushort dataSize() override;
  void getData(void* rec) override;
  // Takes the text up to the first NUL (at most maxLen - 1 bytes) and selects it.
  void setData(void* rec) override;

  // Selects the whole text (cursor at its end) or nothing (cursor at the start).
  void selectAll(Boolean enable);
  // Replaces the text (cut to maxChars()) and selects all of it.
  void setText(std::string_view text);
  int maxChars() const { return maxLen > 0 ? maxLen - 1 : 0; }
  // Overwrite mode: a typed character replaces the one under the cursor.
  bool overwriting() const { return (state & sfCursorIns) != 0; }

  std::string data;  // code-page bytes; longer texts put here are cut to maxChars()
  int maxLen;        // data size, NUL included
  int curPos = 0;    // edit position, 0 .. data.size()
  int firstPos = 0;  // first character shown
  int selStart = 0;  // selected characters [selStart, selEnd)
  int selEnd = 0;

 private:
  int textWidth() const { return size.x > 2 ? size.x - 2 : 0; }
  int length() const { return static_cast<int>(data.size()); }
  void clampData();
  bool hasSelection() const { return selStart < selEnd; }
  void deleteSelection();
  // Moves the cursor; with extend the selection grows from anchor_ to the new position.
  void moveCursor(int pos, bool extend);
  void typeChar(char c);
  // Scrolls so that the cursor is inside the shown part and places the cursor.
  void adjust();
  // The character index under a column of the view.
  int positionAt(int column) const;
  void trackMouse(TEvent& event);

  int anchor_ = 0;
};
