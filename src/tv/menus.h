// The menu bar with its pull-down menus, and the status line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tv/view.h"

struct TMenuItem {
  std::string name;  // code-page bytes, '~' around the hot key
  ushort command = 0;
  ushort keyCode = 0;
  ushort helpCtx = hcNoContext;
  std::string param;                // key label shown at the right ("F3")
  std::vector<TMenuItem> subItems;  // non-empty for a pull-down menu
  bool isSubMenu() const { return !subItems.empty(); }
};

// Builders in the classic style: TSubMenu("~A~datok", 0) + TMenuItem(...) + ...
struct TSubMenu {
  TSubMenu(std::string_view name, ushort keyCode, ushort helpCtx = hcNoContext);
  TSubMenu& operator+(const TMenuItem& item);
  TMenuItem menu;
};
TMenuItem makeMenuItem(std::string_view name, ushort command, ushort keyCode, ushort helpCtx, std::string_view param);

struct TMenu {
  std::vector<TMenuItem> items;
};
TMenu& operator+(TMenu& m, const TSubMenu& s);

class TMenuBar : public TView {
 public:
  TMenuBar(const TRect& bounds, std::vector<TSubMenu> menus);
  void draw() override;
  TPalette getPalette() const override;
  void handleEvent(TEvent& event) override;

  const std::vector<TMenuItem>& menus() const { return menus_; }
  // Where title index starts (its leading blank) and how many columns it takes.
  int titleX(int index) const;
  int titleWidth(int index) const;
  // Width of a menu's pull-down box, its blank columns outside the frame included.
  static int boxWidth(const TMenuItem& menu);
  // The box a menu drops down into, in the owner's coordinates.
  TRect boxBounds(int index) const;
  // The menu whose title covers column x, or whose Alt+letter keyCode is; -1 for none.
  int titleAt(int x) const;
  int menuForKey(ushort keyCode) const;

 private:
  void run(int index);
  std::vector<TMenuItem> menus_;
  int open_ = -1;
};

struct TStatusItem {
  std::string text;  // code-page bytes, '~' around the highlighted part
  ushort keyCode;
  ushort command;
};

struct TStatusDef {
  ushort min, max;
  std::vector<TStatusItem> items;
};

class TStatusLine : public TView {
 public:
  TStatusLine(const TRect& bounds, std::vector<TStatusDef> defs);
  void draw() override;
  TPalette getPalette() const override;
  // Turns a key, or a left press released over an item, into the item's command.
  void translate(TEvent& event);

 private:
  const TStatusDef* currentDef() const;
  static int itemAt(const TStatusDef& d, int x);
  std::vector<TStatusDef> defs_;
  int held_ = -1;  // the item drawn selected while the mouse button is held on it
};
