/*
 * Lets the user walk directories and settle on a file. A focus change in the list is broadcast
 * with a pointer to the entry, which the name line and the info pane copy; a double click is
 * turned into the same command the Open button sends. For that command valid judges the name line:
 * a directory or wildcard makes it read a new list and return False, a file is stored in chosen_,
 * where getFileName finds it. The dialog's directory and wildCard are the master copies, which
 * readDirectory hands to the views.
 */
#include "tv/filedialog.h"

#include <algorithm>

#include "platform/codepage.h"
#include "tv/controls.h"
#include "tv/history.h"
#include "tv/label.h"
#include "tv/msgbox.h"
#include "tv/palettes.h"
#include "tv/program.h"

namespace {

// The framework's own texts of the dialog.
constexpr std::string_view kFilesLabel = "~F~iles";
constexpr std::string_view kOpenText = "~O~pen";
constexpr std::string_view kOKText = "O~K~";
constexpr std::string_view kCancelText = "Cancel";
constexpr std::string_view kDirectoryText = "Directory";
constexpr std::string_view kInvalidDirText = "\x03Invalid drive or directory";
constexpr std::string_view kInvalidNameText = "\x03Invalid file name";

constexpr int kMaxPath = 4096;  // longest name line

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A directory path in the dialog's form: absolute, no "." or "..", ending in '/'.
std::string normalDirectory(const std::string& path) { return withSlash(normalPath(path)); }

// The entry of dir that a typed name (code-page bytes) stands for; "" for none.
std::string entryNamed(const platform::FileSystem& fs, const std::string& dir, const std::string& typed) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : fs.list(dir)) names.push_back(e.name);
  return nameTypedBack(typed, names);
}

// The text of the name line as the other views read it.
std::string lineText(const TInputLine* line) { return line->data; }

// Directories are read through the application's platform (tests give a fake one).
const platform::FileSystem& fileSystem() {
  return TProgram::application ? TProgram::application->files() : platform::systemFileSystem();
}

}  // namespace

// ---------------------------------------------------------------------------
// TFileList

TFileList::TFileList(const TRect& bounds, TScrollBar* aScrollBar) : TListViewer(bounds, 2, aScrollBar, nullptr) {}

std::string TFileList::getText(int item) const {
  if (item < 0 || item >= static_cast<int>(list_.size())) return {};
  const TSearchRec& r = list_[static_cast<size_t>(item)];
  return r.directory ? fileSystem().shownPath(r.shownName + "/") : r.shownName;
}

// Null for an empty list or a focus outside it. The pointer leads into list_ and holds only until
// the next readDirectory, so receivers have to copy the entry.
const TSearchRec* TFileList::focusedEntry() const {
  if (focused < 0 || focused >= static_cast<int>(list_.size())) return nullptr;
  return &list_[static_cast<size_t>(focused)];
}

void TFileList::broadcast(ushort command, void* info) { message(owner, evBroadcast, command, info); }

void TFileList::focusItem(int item) {
  TListViewer::focusItem(item);
  // Sent on every call, even without an entry: the null pointer then tells the listeners to drop
  // the one they hold.
  broadcast(cmFileFocused, const_cast<TSearchRec*>(focusedEntry()));
}

void TFileList::setState(ushort aState, Boolean enable) {
  // Read before the base class changes the state, as only the step from unselected to selected is
  // announced.
  bool wasSelected = state & sfSelected;
  TListViewer::setState(aState, enable);
  if ((aState & sfSelected) && enable && !wasSelected)
    broadcast(cmFileFocused, const_cast<TSearchRec*>(focusedEntry()));
}

void TFileList::selectItem(int item) {
  if (item >= 0 && item < static_cast<int>(list_.size()))
    broadcast(cmFileDoubleClicked, &list_[static_cast<size_t>(item)]);
}

void TFileList::readDirectory(const platform::FileSystem& fs, const std::string& dir, std::string_view wildCard) {
  // The leading :: picks the free function; without it the name would find this member. Focus and
  // top go back to 0 before setRange, so a shorter list is not entered at an old position past its
  // end.
  list_ = ::readDirectory(fs, dir, wildCard);
  topItem = 0;
  focused = 0;
  setRange(static_cast<int>(list_.size()));
  drawView();
}

void TFileList::handleEvent(TEvent& event) {
  TListViewer::handleEvent(event);
  if (event.what != evKeyDown || list_.empty()) return;
  // A typed character moves to the next entry starting with it.
  uchar ch = event.keyDown.charCode();
  // The first test also covers keys without a character, whose code is 0. These keys are left
  // uncleared for other views.
  if (ch <= ' ' || event.keyDown.keyCode == kbEnter || event.keyDown.keyCode == kbEsc ||
      event.keyDown.keyCode == kbTab || event.keyDown.keyCode == kbBack)
    return;
  int n = static_cast<int>(list_.size());
  for (int step = 1; step <= n; ++step) {
    // The search starts behind the focus and wraps, trying the focused entry last: with 5 entries
    // and the focus on 3 it goes 4, 0, 1, 2, 3. Typing the same letter again thus steps through
    // all entries that start with it.
    int i = (focused + step) % n;
    const std::string& s = list_[static_cast<size_t>(i)].shownName;
    if (!s.empty() && foldAsciiCase(s.front()) == foldAsciiCase(static_cast<char>(ch))) {
      focusItem(i);
      break;
    }
  }
  // Cleared even when nothing matched, or the letter could go on to press a button, which takes
  // its plain hot key in the PostProcess phase.
  clearEvent(event);
}

// ---------------------------------------------------------------------------
// TFileInputLine

TFileInputLine::TFileInputLine(const TRect& bounds, int aMaxLen) : TInputLine(bounds, aMaxLen) {
  eventMask |= evBroadcast;
}

void TFileInputLine::handleEvent(TEvent& event) {
  TInputLine::handleEvent(event);
  // While the line is selected the user may be typing in it, so a broadcast must not replace the
  // text.
  if (event.what == evBroadcast && event.message.command == cmFileFocused && !(state & sfSelected)) {
    followed = TSearchRec{};
    followedText.clear();
    if (auto* r = static_cast<const TSearchRec*>(event.message.infoPtr)) {
      // A copy, because the pointer leads into the list's vector, which the next reading replaces.
      followed = *r;
      followedText = r->directory ? fileSystem().shownPath(r->shownName + "/") + wildCard : r->shownName;
      setText(followedText);
    }
    drawView();
  }
}

// False as soon as the text has been edited. While it is true, callers take followed.name, the
// real bytes, rather than the shown text, in which '?' may stand for something else.
bool TFileInputLine::showsFollowed() const { return !followedText.empty() && lineText(this) == followedText; }

// ---------------------------------------------------------------------------
// TFileInfoPane

TFileInfoPane::TFileInfoPane(const TRect& bounds) : TView(bounds) { eventMask |= evBroadcast; }

TPalette TFileInfoPane::getPalette() const { return pal::kInfoPane; }

void TFileInfoPane::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  if (event.what == evBroadcast && event.message.command == cmFileFocused) {
    auto* r = static_cast<const TSearchRec*>(event.message.infoPtr);
    hasEntry = r != nullptr;
    entry = r ? *r : TSearchRec{};
    drawView();
  }
}

void TFileInfoPane::draw() {
  uchar color = static_cast<uchar>(getColor(1));
  int width = size.x - 2;
  // The path with the wildcard; a long one loses its start.
  std::string path = fileSystem().shownPath(shownFileName(directory)) + wildCard;
  // For a width of 62, a path of 70 characters keeps its last 59 behind the three dots. The second
  // test keeps the count in substr above zero in a very narrow pane.
  if (static_cast<int>(path.size()) > width && width > 3)
    path = "..." + path.substr(path.size() - static_cast<size_t>(width - 3));
  TDrawBuffer b;
  b.moveChar(0, ' ', color, size.x);
  // Attribute 0 keeps the colour that moveChar has just laid down.
  b.moveStr(1, path, 0);
  writeLine(0, 0, size.x, 1, b);

  TDrawBuffer d;
  d.moveChar(0, ' ', color, size.x);
  if (hasEntry) {
    std::string name = entry.directory ? fileSystem().shownPath(entry.shownName + "/") : entry.shownName;
    // From column 1, 24 characters end at column 24, which leaves a gap before the size at column
    // 26.
    if (name.size() > 24) name.resize(24);
    d.moveStr(1, name, 0);
    std::string sizeText = entry.directory ? std::string(kDirectoryText) : std::to_string(entry.size);
    d.moveStr(26, sizeText, 0);
    if (entry.modified) d.moveStr(42, fileTimeText(*entry.modified), 0);
  }
  writeLine(0, 1, size.x, 1, d);
  for (int y = 2; y < size.y; ++y) {
    TDrawBuffer e;
    e.moveChar(0, ' ', color, size.x);
    writeLine(0, y, size.x, 1, e);
  }
}

// ---------------------------------------------------------------------------
// TFileDialog

TFileDialog::TFileDialog(std::string_view aWildCard, std::string_view aTitle, std::string_view inputName,
                         ushort aOptions, uchar histId)
    : TDialog(TRect(0, 0, 66, 19), aTitle), wildCard(aWildCard), fs_(fileSystem()), historyId_(histId) {
  options |= ofCentered;
  // It can be resized from its corner: the list takes the room, the name line the
  // width, the buttons and the history arrow stay on the right, the pane at the bottom.
  flags |= wfGrow;

  fileName = new TFileInputLine(TRect(3, 3, 48, 4), kMaxPath);
  fileName->wildCard = wildCard;
  fileName->growMode = gfGrowHiX;
  insert(fileName);
  insert(new TLabel(TRect(2, 2, 3 + cstrlen(inputName), 3), inputName, fileName));
  auto* history = new THistory(TRect(48, 3, 51, 4), fileName, histId);
  history->growMode = gfGrowLoX | gfGrowHiX;
  insert(history);

  // The bar has to exist before the list, whose constructor takes it.
  auto* bar = new TScrollBar(TRect(3, 14, 51, 15));
  bar->growMode = gfGrowLoY | gfGrowHiY | gfGrowHiX;
  insert(bar);
  fileList = new TFileList(TRect(3, 6, 51, 14), bar);
  fileList->growMode = gfGrowHiX | gfGrowHiY;
  insert(fileList);
  insert(new TLabel(TRect(2, 5, 3 + cstrlen(kFilesLabel), 6), kFilesLabel, fileList));

  // The row of the next button, moved on by 3 for each one. It also sets the lowest height below:
  // Open and Cancel leave 9, so 12 wins over 11; with OK as well it is 12, which gives 14.
  int y = 3;
  auto button = [&](std::string_view text, ushort command, ushort buttonFlags) {
    auto* b = new TButton(TRect(52, y, 63, y + 2), text, command, buttonFlags);
    b->growMode = gfGrowLoX | gfGrowHiX;
    insert(b);
    y += 3;
  };
  if (aOptions & fdOpenButton) button(kOpenText, cmFileOpen, bfDefault);
  // Both buttons send the same command, and OK is the default only when there is no Open button.
  if (aOptions & fdOKButton) button(kOKText, cmFileOpen, (aOptions & fdOpenButton) ? bfNormal : bfDefault);
  button(kCancelText, cmCancel, bfNormal);

  infoPane = new TFileInfoPane(TRect(1, 16, 65, 18));
  infoPane->growMode = gfGrowLoY | gfGrowHiY | gfGrowHiX;
  insert(infoPane);
  // As narrow as it is made (the pane's columns need it) and as low as a list row and
  // the buttons above the pane allow.
  minSize = {size.x, std::max(12, y + 2)};

  // The first reading has to wait until here, since it writes to the name line, the list and the
  // pane.
  directory = normalDirectory(fs_.currentDirectory());
  readDirectory();
  // Set after the reading, so that the line starts with the wildcard whatever a focus broadcast
  // may have put there.
  fileName->setText(wildCard);
  fileName->select();
}

void TFileDialog::shutDown() {
  // The group owns these views. Their pointers are dropped before the base class shuts it down, so
  // that none is left dangling; readDirectory, valid and typedPath need them and must not run
  // afterwards.
  fileName = nullptr;
  fileList = nullptr;
  infoPane = nullptr;
  TDialog::shutDown();
}

void TFileDialog::readDirectory() {
  // The new values are handed out before the list is filled: a focus broadcast sent meanwhile
  // makes the name line append its own wildCard to a directory.
  infoPane->directory = directory;
  infoPane->wildCard = wildCard;
  fileName->wildCard = wildCard;
  fileList->readDirectory(fs_, directory, wildCard);
  infoPane->drawView();
}

void TFileDialog::changeDirectory(const std::string& dir) {
  // Worked out from the text alone, without asking whether the directory exists; valid does that
  // check itself before it switches.
  directory = normalDirectory(dir);
  readDirectory();
}

void TFileDialog::handleEvent(TEvent& event) {
  TDialog::handleEvent(event);
  if (event.what == evCommand && event.message.command == cmFileOpen) {
    endModal(cmFileOpen);
    clearEvent(event);
  } else if (event.what == evBroadcast && event.message.command == cmFileDoubleClicked) {
    // As if Open were pressed: the name line holds the entry.
    TEvent e;
    // Queued instead of acted on here, so a double click takes the same way as the button.
    e.what = evCommand;
    e.message.command = cmFileOpen;
    e.message.infoPtr = this;
    putEvent(e);
    clearEvent(event);
  }
}

std::string TFileDialog::typedPath() const {
  std::string text = fs_.typedPath(lineText(fileName), directory);
  std::string name = fileSystemName(text);
  // A name starting with '/' stands by itself; others go behind directory, which ends in '/'. With
  // "/home/a/" the name "../b.txt" becomes "/home/a/../b.txt" and is returned as "/home/b.txt".
  std::string full = (!name.empty() && name.front() == '/') ? name : directory + name;
  return normalPath(full);
}

std::string TFileDialog::getFileName() const {
  // A file that valid has accepted comes first, then the followed entry by its real name, and only
  // then the typed text.
  if (!chosen_.empty()) return chosen_;
  if (fileName->showsFollowed() && !fileName->followed.directory)
    return normalPath(directory + fileName->followed.name);
  return typedPath();
}

Boolean TFileDialog::valid(ushort command) {
  if (command == cmValid || command == cmCancel) return TDialog::valid(command);
  if (command != cmFileOpen && command != cmOK) return TDialog::valid(command);

  std::string text = lineText(fileName);
  auto first = text.find_first_not_of(' ');
  // An empty line or one of spaces alone is refused without a message.
  if (first == std::string::npos) return False;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // The rest reads the name in the dialog's own spelling; the history keeps it as typed.
  const std::string typed = fs_.typedPath(text, directory);

  // A directory to enter, with the wildcard to list it through.
  std::string newDir, newWildCard = wildCard;
  std::string file;
  // An untouched line stands for the entry itself. Read as text, a shown name such as "a?b" could
  // be taken for a wildcard or for another entry.
  if (fileName->showsFollowed()) {
    if (fileName->followed.directory)
      newDir = directory + fileName->followed.name;
    else
      file = directory + fileName->followed.name;
  } else {
    auto slash = typed.rfind('/');
    std::string last = slash == std::string::npos ? typed : typed.substr(slash + 1);
    std::string name = fileSystemName(typed);
    std::string full = name.front() == '/' ? name : directory + name;
    if (platform::pathTooLong(full)) {
      messageBox(kInvalidNameText, mfError | mfOKButton);
      return False;
    }
    // Keeps the final '/': "sub/x.txt" typed in "/home/a/" gives the parent "/home/a/sub/" and the
    // last part "x.txt".
    const std::string parent = full.substr(0, full.rfind('/') + 1);
    const std::string named = last.empty() ? std::string() : entryNamed(fs_, parent, last);
    // Existing entries are tried before wildcards, so a file whose name really holds '*' or '?',
    // or is shown with a '?', can still be opened by typing it.
    if (!named.empty()) {
      (fs_.isDirectory(parent + named) ? newDir : file) = parent + named;
    } else if (hasWildcard(last)) {
      newWildCard = last;
      newDir = parent;
    } else if (last.empty() || fs_.isDirectory(full)) {
      // A text ending in '/' means a directory even if there is none; the check below then reports
      // it.
      newDir = full;
    } else {
      // The file need not exist, so the name of a new one is accepted too.
      file = full;
    }
  }

  if (!newDir.empty()) {
    std::string dir = normalDirectory(newDir);
    // Tested before any member changes, so after a refusal the dialog still shows its old
    // directory and wildcard.
    if (!fs_.isDirectory(dir)) {
      messageBox(kInvalidDirText, mfError | mfOKButton);
      return False;
    }
    directory = dir;
    wildCard = newWildCard;
    readDirectory();
    // From the list the line follows the new first entry; typed, it shows the wildcard.
    if (fileName->getState(sfSelected)) {
      fileName->setText(wildCard);
      // The line now holds a wildcard, not an entry, so showsFollowed has to say no.
      fileName->followedText.clear();
      fileName->drawView();
    }
    return False;
  }

  file = normalPath(file);
  // Only the directory part has to exist: for "/a/b.txt" that is "/a/", and for "/b.txt" it is
  // "/".
  if (!fs_.isDirectory(file.substr(0, file.rfind('/') + 1))) {
    messageBox(kInvalidDirText, mfError | mfOKButton);
    return False;
  }
  chosen_ = file;
  // A line with stand-ins would come back as a wildcard: only true names are kept.
  bool trueName = !fileName->showsFollowed() || fileSystemName(typed) == fileName->followed.name;
  if (trueName) THistory::add(historyId_, text);
  return True;
}
