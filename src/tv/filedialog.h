// The standard file dialog: a name line with its history, the directory's matching
// files and its subdirectories, information on the focused file, Open and Cancel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "tv/file_listing.h"
#include "tv/file_names.h"
#include "tv/inputline.h"
#include "tv/listviewer.h"
#include "tv/scrollbar.h"
#include "tv/window.h"

// Commands and options of the file dialog.
constexpr ushort cmFileOpen = 1001;
constexpr ushort fdOKButton = 0x0001, fdOpenButton = 0x0002;

// The files and directories in two columns; the focused entry is told to the dialog
// with cmFileFocused, a double click with cmFileDoubleClicked.
class TFileList : public TListViewer {
 public:
  TFileList(const TRect& bounds, TScrollBar* aScrollBar);
  std::string getText(int item) const override;
  void focusItem(int item) override;
  void selectItem(int item) override;
  void handleEvent(TEvent& event) override;
  // On being selected the list tells its focused entry again, for the name line.
  void setState(ushort aState, Boolean enable) override;

  // Lists dir through the wildcard and focuses the first entry.
  void readDirectory(const platform::FileSystem& fs, const std::string& dir, std::string_view wildCard);
  const std::vector<TSearchRec>& entries() const { return list_; }
  const TSearchRec* focusedEntry() const;

 private:
  void broadcast(ushort command, void* info);
  std::vector<TSearchRec> list_;
};

// The name line: follows the focused list entry while the user is not typing in it.
class TFileInputLine : public TInputLine {
 public:
  TFileInputLine(const TRect& bounds, int aMaxLen);
  void handleEvent(TEvent& event) override;
  // True while the line shows the followed entry as it was put there.
  bool showsFollowed() const;

  std::string wildCard;      // code-page bytes, appended to a directory's name
  TSearchRec followed;       // the list entry the line last took its text from
  std::string followedText;  // the text it put there for it
};

// Two lines under the list: the directory with the wildcard, and the focused entry's
// name, size (or "Directory") and date.
class TFileInfoPane : public TView {
 public:
  explicit TFileInfoPane(const TRect& bounds);
  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;

  std::string directory;  // file-system bytes, ending in '/'
  std::string wildCard;   // code-page bytes
  TSearchRec entry;
  bool hasEntry = false;
};

class TFileDialog : public TDialog {
 public:
  // wildCard and the texts in code-page bytes; inputName is the name line's label.
  TFileDialog(std::string_view aWildCard, std::string_view aTitle, std::string_view inputName, ushort aOptions,
              uchar histId);
  void handleEvent(TEvent& event) override;
  Boolean valid(ushort command) override;
  void shutDown() override;

  // The chosen file: an absolute path in file-system bytes.
  std::string getFileName() const;
  // Lists another directory (absolute, file-system bytes) through the current wildcard.
  void changeDirectory(const std::string& dir);

  std::string directory;  // absolute, file-system bytes, ending in '/'
  std::string wildCard;   // code-page bytes
  TFileInputLine* fileName = nullptr;
  TFileList* fileList = nullptr;
  TFileInfoPane* infoPane = nullptr;

 private:
  // The typed name line as an absolute path.
  std::string typedPath() const;
  void readDirectory();
  const platform::FileSystem& fs_;
  std::string chosen_;  // set when the dialog accepted a file
  ushort historyId_;
};
