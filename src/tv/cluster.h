// Clusters: a column of items with a marker each, of which the user picks by arrow keys,
// hot keys, Space or the mouse. TRadioButtons lets exactly one item be chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tv/view.h"

// One link of an item list, built in the classic nested style:
//   new TSItem("~A~", new TSItem("~B~", nullptr))
// A list is handed to a cluster, which takes its texts and deletes the whole chain.
struct TSItem {
  TSItem(std::string_view aValue, TSItem* aNext) : value(aValue), next(aNext) {}
  ~TSItem() { delete next; }
  TSItem(const TSItem&) = delete;
  TSItem& operator=(const TSItem&) = delete;

  std::string value;  // code-page bytes, '~' around the hot key
  TSItem* next;
};

class TCluster : public TView {
 public:
  // Takes ownership of the list (null: no items).
  TCluster(const TRect& bounds, TSItem* aStrings);
  TCluster(const TRect& bounds, std::vector<std::string> items);

  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;
  void changeBounds(const TRect& bounds) override;

  // The value travels as one 16-bit word.
  ushort dataSize() override;
  void getData(void* rec) override;
  void setData(void* rec) override;

  // Whether an item shows its marker.
  virtual Boolean mark(int item) = 0;
  // The user chose an item (Space, hot key, click).
  virtual void press(int item) = 0;
  // The focus moved to an item by an arrow key.
  virtual void movedTo(int item) { (void)item; }

  int itemCount() const { return static_cast<int>(strings.size()); }

  std::vector<std::string> strings;
  ushort value = 0;
  int sel = 0;  // the item with the focus

 protected:
  // One row per item, as many as the view is high; icon holds the marker at column 2.
  void drawBox(std::string_view icon, char marker);
  // Puts the focus on an item and the cursor on its marker.
  void moveSel(int item);

 private:
  // The item on a row of the view (local coordinates), or -1.
  int findSel(TPoint p) const;
  void placeCursor();
};

class TRadioButtons : public TCluster {
 public:
  using TCluster::TCluster;

  void draw() override;
  Boolean mark(int item) override;
  void press(int item) override;
  void movedTo(int item) override;
};
