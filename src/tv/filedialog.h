// The standard file dialog: a name line with its history, the directory's matching
// files and its subdirectories, information on the focused file, Open and Cancel.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tv/file_names.h"
#include "tv/inputline.h"
#include "tv/listviewer.h"
#include "tv/scrollbar.h"
#include "tv/window.h"

// Commands and options of the file dialog.
constexpr ushort cmFileOpen = 1001;
constexpr ushort fdOKButton = 0x0001, fdOpenButton = 0x0002;

// One entry of a directory as the file dialog lists it.
struct TSearchRec {
  std::string name;       // the name as the file system has it (bytes)
  std::string shownName;  // code-page bytes; '?' for what the code page cannot show
  bool directory = false;
  std::uintmax_t size = 0;
  std::time_t time = 0;   // last modification
  bool parent() const { return name == ".."; }
};

// The regular files of dir whose names match the wildcard (code-page bytes), then its
// subdirectories, then ".." (not at the root), each group sorted by name; links count
// as what they point to. Names starting with a dot are left out unless the wildcard
// starts with one. An unreadable directory gives no files and no subdirectories.
std::vector<TSearchRec> readDirectory(const std::string& dir, std::string_view wildCard);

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
  void readDirectory(const std::string& dir, std::string_view wildCard);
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

// The arrow after an input line that drops down the lines entered there before.
class THistory : public TView {
 public:
  THistory(const TRect& bounds, TInputLine* aLink, ushort aHistoryId);
  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  void shutDown() override;

  // The lines remembered under an id, newest first.
  static const std::vector<std::string>& lines(ushort id);
  static void add(ushort id, std::string_view line);

  TInputLine* link;
  ushort historyId;

 private:
  void open();
};

class TFileDialog : public TDialog {
 public:
  // wildCard and the texts in code-page bytes; inputName is the name line's label.
  TFileDialog(std::string_view aWildCard, std::string_view aTitle, std::string_view inputName,
              ushort aOptions, uchar histId);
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
  std::string chosen_;  // set when the dialog accepted a file
  ushort historyId_;
};
