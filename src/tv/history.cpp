/*
 * Offers the lines entered earlier in an input line and puts the chosen one back into it. The
 * lines sit in one map keyed by id, so input lines with the same id share a list. open() runs a
 * modal window whose viewer reads that list in place. Enter or a double click ends the run with
 * cmOK, and the viewer's focused index then picks the line to copy into the link.
 */
#include "tv/history.h"

#include <algorithm>
#include <map>

#include "tv/listviewer.h"
#include "tv/scrollbar.h"
#include "tv/window.h"

namespace {

constexpr size_t kHistoryLines = 20;  // lines kept per history

}  // namespace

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
    // The base class leaves Enter uncleared, so it still arrives here as evKeyDown.
    if (event.what == evKeyDown && event.keyDown.keyCode == kbEnter) {
      endModal(cmOK);
      clearEvent(event);
    }
  }

 private:
  // A reference into the store, while range is taken once in the constructor: the list must not
  // shrink while the window is up.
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

// An unknown id gets an empty list here, so the reference is valid for it too.
const std::vector<std::string>& THistory::lines(ushort id) { return historyStore()[id]; }

void THistory::add(ushort id, std::string_view line) {
  if (line.empty()) return;
  auto& v = historyStore()[id];
  // Removing an equal line first moves a repeated entry to the front: adding a to [b, a] gives [a,
  // b].
  v.erase(std::remove(v.begin(), v.end(), line), v.end());
  v.insert(v.begin(), std::string(line));
  if (v.size() > kHistoryLines) v.resize(kHistoryLines);
}

void THistory::open() {
  if (!link || !owner || lines(historyId).empty()) return;
  link->select();
  TRect r(link->origin.x - 1, link->origin.y - 1, origin.x + size.x + 1, link->origin.y + 8);
  r.intersect(owner->getExtent());
  // The window has up to 9 rows, 7 of them for lines; clipped below 3 it has no row left between
  // its edges.
  if (r.b.y - r.a.y < 3) return;
  auto* w = new THistoryWindow(r, lines(historyId));
  TDisposer dispose(w);
  if (owner->execView(w) == cmOK && w->viewer->range > 0) {
    link->setText(lines(historyId)[static_cast<size_t>(w->viewer->focused)]);
    link->drawView();
  }
}

void THistory::handleEvent(TEvent& event) {
  TView::handleEvent(event);
  bool wanted = (event.what == evMouseDown) ||
                (event.what == evKeyDown && event.keyDown.keyCode == kbDown && link && link->focused());
  if (!wanted) return;
  // Consumed even when open() finds nothing to show.
  clearEvent(event);
  open();
}
