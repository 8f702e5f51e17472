#include "tv/filedialog.h"

#include <climits>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/codepage.h"
#include "tv/controls.h"
#include "tv/label.h"
#include "tv/msgbox.h"
#include "tv/palettes.h"

namespace fs = std::filesystem;

namespace {

// The framework's own texts of the dialog.
constexpr std::string_view kFilesLabel = "~F~iles";
constexpr std::string_view kOpenText = "~O~pen";
constexpr std::string_view kOKText = "O~K~";
constexpr std::string_view kCancelText = "Cancel";
constexpr std::string_view kDirectoryText = "Directory";
constexpr std::string_view kInvalidDirText = "\x03Invalid drive or directory";
constexpr std::string_view kInvalidNameText = "\x03Invalid file name";

constexpr int kMaxPath = 4096;         // longest name line
constexpr size_t kHistoryLines = 20;  // lines kept per history

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool lessByName(const TSearchRec& a, const TSearchRec& b) {
  auto fold = [](const std::string& s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), foldCase);
    return out;
  };
  std::string fa = fold(a.shownName), fb = fold(b.shownName);
  if (fa != fb) return fa < fb;
  return a.name < b.name;
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string withSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

// A directory path in the dialog's form: absolute, no "." or "..", ending in '/'.
std::string normalDirectory(const std::string& path) {
  return withSlash(fs::path(path).lexically_normal().string());
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A path the system would refuse by its length alone (the whole, or one of its names).
bool tooLong(const std::string& path) {
  if (path.size() >= PATH_MAX) return true;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash - start > NAME_MAX) return true;
    start = slash + 1;
  }
  return false;
}

// The entry of dir that a typed name (code-page bytes) stands for; "" for none.
std::string entryNamed(const std::string& dir, const std::string& typed) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  return nameTypedBack(typed, names);
}

std::time_t toTimeT(fs::file_time_type t) {
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::system_clock::to_time_t(sys);
}

// "Dec 22,2026  10:13a" in local time.
std::string formatTime(std::time_t t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  int hour = tm.tm_hour % 12;
  if (hour == 0) hour = 12;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %2d,%4d  %2d:%02d%c", months[tm.tm_mon % 12], tm.tm_mday,
                tm.tm_year + 1900, hour, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
  return buf;
}

// Texts of the name line as the other views set and read them.
std::string lineText(const TInputLine* line) { return line->data; }
void setLineText(TInputLine* line, std::string_view text) {
  line->data.assign(text.substr(0, static_cast<size_t>(line->maxLen)));
  line->selectAll(True);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names and directories

std::vector<TSearchRec> readDirectory(const std::string& dir, std::string_view wildCard) {
  std::vector<TSearchRec> files, dirs;
  bool showHidden = !wildCard.empty() && wildCard.front() == '.';
  // Names are matched by their own bytes, as the shell's fnmatch would.
  const std::string pattern = platform::cpToUtf8(wildCard);
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    TSearchRec r;
    r.name = e.path().filename().string();
    if (r.name.empty() || (r.name.front() == '.' && !showHidden)) continue;
    r.shownName = shownFileName(r.name);
    std::error_code entryEc;
    r.directory = e.is_directory(entryEc);  // follows links
    if (!r.directory) {
      // Only what can be loaded: no FIFOs, devices or sockets, whose opening can block.
      if (!e.is_regular_file(entryEc) || !wildcardMatch(pattern, r.name)) continue;
      auto size = e.file_size(entryEc);
      r.size = entryEc ? 0 : size;
    }
    entryEc.clear();
    auto t = e.last_write_time(entryEc);
    if (!entryEc) r.time = toTimeT(t);
    (r.directory ? dirs : files).push_back(std::move(r));
  }
  std::sort(files.begin(), files.end(), lessByName);
  std::sort(dirs.begin(), dirs.end(), lessByName);
  files.insert(files.end(), std::make_move_iterator(dirs.begin()), std::make_move_iterator(dirs.end()));
  if (fs::path(dir).lexically_normal() != fs::path("/")) {
    TSearchRec up;
    up.name = "..";
    up.shownName = "..";
    up.directory = true;
    std::error_code upEc;
    auto t = fs::last_write_time(fs::path(dir) / "..", upEc);
    if (!upEc) up.time = toTimeT(t);
    files.push_back(std::move(up));
  }
  return files;
}

// ---------------------------------------------------------------------------
// TFileList

TFileList::TFileList(const TRect& bounds, TScrollBar* aScrollBar)
    : TListViewer(bounds, 2, aScrollBar, nullptr) {}

std::string TFileList::getText(int item) const {
  if (item < 0 || item >= static_cast<int>(list_.size())) return {};
  const TSearchRec& r = list_[static_cast<size_t>(item)];
  return r.directory ? r.shownName + "/" : r.shownName;
}

const TSearchRec* TFileList::focusedEntry() const {
  if (focused < 0 || focused >= static_cast<int>(list_.size())) return nullptr;
  return &list_[static_cast<size_t>(focused)];
}

void TFileList::broadcast(ushort command, void* info) { message(owner, evBroadcast, command, info); }

void TFileList::focusItem(int item) {
  TListViewer::focusItem(item);
  broadcast(cmFileFocused, const_cast<TSearchRec*>(focusedEntry()));
}

void TFileList::setState(ushort aState, Boolean enable) {
  bool wasSelected = state & sfSelected;
  TListViewer::setState(aState, enable);
  if ((aState & sfSelected) && enable && !wasSelected)
    broadcast(cmFileFocused, const_cast<TSearchRec*>(focusedEntry()));
}

void TFileList::selectItem(int item) {
  if (item >= 0 && item < static_cast<int>(list_.size())) broadcast(cmFileDoubleClicked, &list_[static_cast<size_t>(item)]);
}

void TFileList::readDirectory(const std::string& dir, std::string_view wildCard) {
  list_ = ::readDirectory(dir, wildCard);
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
  if (ch <= ' ' || event.keyDown.keyCode == kbEnter || event.keyDown.keyCode == kbEsc ||
      event.keyDown.keyCode == kbTab || event.keyDown.keyCode == kbBack)
    return;
  int n = static_cast<int>(list_.size());
  for (int step = 1; step <= n; ++step) {
    int i = (focused + step) % n;
    const std::string& s = list_[static_cast<size_t>(i)].shownName;
    if (!s.empty() && foldCase(s.front()) == foldCase(static_cast<char>(ch))) {
      focusItem(i);
      break;
    }
  }
  clearEvent(event);
}

// ---------------------------------------------------------------------------
// TFileInputLine

TFileInputLine::TFileInputLine(const TRect& bounds, int aMaxLen) : TInputLine(bounds, aMaxLen) {
  eventMask |= evBroadcast;
}

void TFileInputLine::handleEvent(TEvent& event) {
  TInputLine::handleEvent(event);
  if (event.what == evBroadcast && event.message.command == cmFileFocused && !(state & sfSelected)) {
    followed = TSearchRec{};
    followedText.clear();
    if (auto* r = static_cast<const TSearchRec*>(event.message.infoPtr)) {
      followed = *r;
      followedText = r->directory ? r->shownName + "/" + wildCard : r->shownName;
      setLineText(this, followedText);
    }
    drawView();
  }
}

bool TFileInputLine::showsFollowed() const {
  return !followedText.empty() && lineText(this) == followedText;
}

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
  std::string path = shownFileName(directory) + wildCard;
  if (static_cast<int>(path.size()) > width && width > 3) path = "..." + path.substr(path.size() - static_cast<size_t>(width - 3));
  TDrawBuffer b;
  b.moveChar(0, ' ', color, size.x);
  b.moveStr(1, path, 0);
  writeLine(0, 0, size.x, 1, b);

  TDrawBuffer d;
  d.moveChar(0, ' ', color, size.x);
  if (hasEntry) {
    std::string name = entry.directory ? entry.shownName + "/" : entry.shownName;
    if (name.size() > 24) name.resize(24);
    d.moveStr(1, name, 0);
    std::string sizeText = entry.directory ? std::string(kDirectoryText) : std::to_string(entry.size);
    d.moveStr(std::max(26, 36 - static_cast<int>(sizeText.size())), sizeText, 0);
    if (entry.time) d.moveStr(42, formatTime(entry.time), 0);
  }
  writeLine(0, 1, size.x, 1, d);
  for (int y = 2; y < size.y; ++y) {
    TDrawBuffer e;
    e.moveChar(0, ' ', color, size.x);
    writeLine(0, y, size.x, 1, e);
  }
}

// ---------------------------------------------------------------------------
// THistory and its drop-down

namespace {

constexpr char kHistoryPalette[] = "\x16\x17";  // arrow, sides

std::map<ushort, std::vector<std::string>>& historyStore() {
  static std::map<ushort, std::vector<std::string>> store;
  return store;
}

class THistoryViewer : public TListViewer {
 public:
  THistoryViewer(const TRect& bounds, TScrollBar* bar, const std::vector<std::string>& lines)
      : TListViewer(bounds, 1, nullptr, bar), lines_(lines) {
    setRange(static_cast<int>(lines_.size()));
  }
  std::string getText(int item) const override { return lines_[static_cast<size_t>(item)]; }
  void selectItem(int) override { endModal(cmOK); }
  void handleEvent(TEvent& event) override {
    TListViewer::handleEvent(event);
    if (event.what == evKeyDown && event.keyDown.keyCode == kbEnter) {
      endModal(cmOK);
      clearEvent(event);
    }
  }

 private:
  const std::vector<std::string>& lines_;
};

class THistoryWindow : public TDialog {
 public:
  THistoryWindow(const TRect& bounds, const std::vector<std::string>& lines) : TDialog(bounds, "") {
    flags = 0;
    auto* bar = new TScrollBar(TRect(size.x - 1, 1, size.x, size.y - 1));
    insert(bar);
    viewer = new THistoryViewer(TRect(1, 1, size.x - 1, size.y - 1), bar, lines);
    insert(viewer);
  }
  void handleEvent(TEvent& event) override {
    if (event.what == evMouseDown && !containsMouse(event)) {
      endModal(cmCancel);
      clearEvent(event);
      return;
    }
    TDialog::handleEvent(event);
  }
  THistoryViewer* viewer;
};

}  // namespace

THistory::THistory(const TRect& bounds, TInputLine* aLink, ushort aHistoryId)
    : TView(bounds), link(aLink), historyId(aHistoryId) {
  options |= ofPostProcess;
}

void THistory::shutDown() {
  link = nullptr;
  TView::shutDown();
}

TPalette THistory::getPalette() const { return TPalette(kHistoryPalette, 2); }

void THistory::draw() {
  TDrawBuffer b;
  b.moveCStr(0, "\xDE~\x19~\xDD", getColor(0x0102));  // ▐↓▌
  writeLine(0, 0, size.x, 1, b);
}

const std::vector<std::string>& THistory::lines(ushort id) { return historyStore()[id]; }

void THistory::add(ushort id, std::string_view line) {
  if (line.empty()) return;
  auto& v = historyStore()[id];
  v.erase(std::remove(v.begin(), v.end(), line), v.end());
  v.insert(v.begin(), std::string(line));
  if (v.size() > kHistoryLines) v.resize(kHistoryLines);
}

void THistory::open() {
  if (!link || !owner || lines(historyId).empty()) return;
  link->select();
  TRect r(link->origin.x - 1, link->origin.y - 1, origin.x + size.x + 1, link->origin.y + 8);
  r.intersect(owner->getExtent());
  if (r.b.y - r.a.y < 3) return;
  auto* w = new THistoryWindow(r, lines(historyId));
  TDisposer dispose(w);
  if (owner->execView(w) == cmOK && w->viewer->range > 0) {
    setLineText(link, lines(historyId)[static_cast<size_t>(w->viewer->focused)]);
    link->drawView();
  }
}

void THistory::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  bool wanted = (event.what == evMouseDown) ||
                (event.what == evKeyDown && event.keyDown.keyCode == kbDown && link && link->focused());
  if (!wanted) return;
  clearEvent(event);
  open();
}

// ---------------------------------------------------------------------------
// TFileDialog

TFileDialog::TFileDialog(std::string_view aWildCard, std::string_view aTitle, std::string_view inputName,
                         ushort aOptions, uchar histId)
    : TDialog(TRect(0, 0, 66, 19), aTitle), wildCard(aWildCard), historyId_(histId) {
  options |= ofCentered;

  fileName = new TFileInputLine(TRect(3, 3, 48, 4), kMaxPath);
  fileName->wildCard = wildCard;
  insert(fileName);
  insert(new TLabel(TRect(2, 2, 4 + cstrlen(inputName), 3), inputName, fileName));
  insert(new THistory(TRect(48, 3, 51, 4), fileName, histId));

  auto* bar = new TScrollBar(TRect(3, 14, 51, 15));
  insert(bar);
  fileList = new TFileList(TRect(3, 6, 51, 14), bar);
  insert(fileList);
  insert(new TLabel(TRect(2, 5, 4 + cstrlen(kFilesLabel), 6), kFilesLabel, fileList));

  int y = 3;
  if (aOptions & fdOpenButton) {
    insert(new TButton(TRect(53, y, 63, y + 2), kOpenText, cmFileOpen, bfDefault));
    y += 3;
  }
  if (aOptions & fdOKButton) {
    insert(new TButton(TRect(53, y, 63, y + 2), kOKText, cmFileOpen, (aOptions & fdOpenButton) ? bfNormal : bfDefault));
    y += 3;
  }
  insert(new TButton(TRect(53, y, 63, y + 2), kCancelText, cmCancel, bfNormal));

  infoPane = new TFileInfoPane(TRect(1, 16, 65, 18));
  insert(infoPane);

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  directory = normalDirectory(ec ? std::string("/") : cwd.string());
  readDirectory();
  setLineText(fileName, wildCard);
  fileName->select();
}

void TFileDialog::shutDown() {
  fileName = nullptr;
  fileList = nullptr;
  infoPane = nullptr;
  TDialog::shutDown();
}

void TFileDialog::readDirectory() {
  infoPane->directory = directory;
  infoPane->wildCard = wildCard;
  fileName->wildCard = wildCard;
  fileList->readDirectory(directory, wildCard);
  infoPane->drawView();
}

void TFileDialog::changeDirectory(const std::string& dir) {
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
    e.what = evCommand;
    e.message.command = cmFileOpen;
    e.message.infoPtr = this;
    putEvent(e);
    clearEvent(event);
  }
}

std::string TFileDialog::typedPath() const {
  std::string text = lineText(fileName);
  std::string utf8 = platform::cpToUtf8(text);
  std::string full = (!utf8.empty() && utf8.front() == '/') ? utf8 : directory + utf8;
  return fs::path(full).lexically_normal().string();
}

std::string TFileDialog::getFileName() const {
  if (!chosen_.empty()) return chosen_;
  if (fileName->showsFollowed() && !fileName->followed.directory)
    return fs::path(directory + fileName->followed.name).lexically_normal().string();
  return typedPath();
}

Boolean TFileDialog::valid(ushort command) {
  if (command == cmValid || command == cmCancel) return TDialog::valid(command);
  if (command != cmFileOpen && command != cmOK) return TDialog::valid(command);

  std::string text = lineText(fileName);
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return False;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);

  // A directory to enter, with the wildcard to list it through.
  std::string newDir, newWildCard = wildCard;
  std::string file;
  if (fileName->showsFollowed()) {
    if (fileName->followed.directory)
      newDir = directory + fileName->followed.name;
    else
      file = directory + fileName->followed.name;
  } else {
    auto slash = text.rfind('/');
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string utf8 = platform::cpToUtf8(text);
    std::string full = utf8.front() == '/' ? utf8 : directory + utf8;
    if (tooLong(full)) {
      messageBox(kInvalidNameText, mfError | mfOKButton);
      return False;
    }
    const std::string parent = full.substr(0, full.rfind('/') + 1);
    const std::string named = last.empty() ? std::string() : entryNamed(parent, last);
    if (!named.empty()) {
      (isDirectory(parent + named) ? newDir : file) = parent + named;
    } else if (hasWildcard(last)) {
      newWildCard = last;
      newDir = parent;
    } else if (last.empty() || isDirectory(full)) {
      newDir = full;
    } else {
      file = full;
    }
  }

  if (!newDir.empty()) {
    std::string dir = normalDirectory(newDir);
    if (!isDirectory(dir)) {
      messageBox(kInvalidDirText, mfError | mfOKButton);
      return False;
    }
    directory = dir;
    wildCard = newWildCard;
    readDirectory();
    // From the list the line follows the new first entry; typed, it shows the wildcard.
    if (fileName->getState(sfSelected)) {
      setLineText(fileName, wildCard);
      fileName->followedText.clear();
      fileName->drawView();
    }
    return False;
  }

  file = fs::path(file).lexically_normal().string();
  if (!isDirectory(fs::path(file).parent_path().string())) {
    messageBox(kInvalidDirText, mfError | mfOKButton);
    return False;
  }
  chosen_ = file;
  // A line with stand-ins would come back as a wildcard: only true names are kept.
  bool trueName = !fileName->showsFollowed() || platform::cpToUtf8(text) == fileName->followed.name;
  if (trueName) THistory::add(historyId_, text);
  return True;
}
