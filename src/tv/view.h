// Views and groups: the tree of rectangles that draws the screen and routes events.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tv/drawbuffer.h"
#include "tv/types.h"

class TGroup;

class TObject {
 public:
  virtual ~TObject() = default;
  // Takes a view off its owner (if any) and deletes it. Null is ignored.
  static void destroy(TObject* o);
  virtual void shutDown() {}
};

// A palette maps a view's colour indexes (1-based) into its owner's palette; the
// application's palette holds the attributes themselves.
using TPalette = std::string_view;

class TView : public TObject {
 public:
  explicit TView(const TRect& bounds);
  ~TView() override;

  TView(const TView&) = delete;
  TView& operator=(const TView&) = delete;

  virtual void draw();
  // Asks for the view to be shown again; the screen is repainted before the program
  // next waits for input.
  void drawView();
  virtual void handleEvent(TEvent& event);
  virtual TPalette getPalette() const;
  // Colour index(es) through the owner chain: the low byte of color is the normal
  // index, the high byte (if any) the second one of a pair.
  TAttrPair getColor(ushort color) const;
  uchar mapColor(uchar index) const;

  // Drawing, in view coordinates, clipped to what is visible.
  void writeLine(int x, int y, int w, int h, const TDrawBuffer& b);
  void writeChar(int x, int y, char c, uchar color, int count);
  void writeStr(int x, int y, std::string_view str, uchar color);

  virtual void setState(ushort aState, Boolean enable);
  Boolean getState(ushort aState) const;
  void show();
  void hide();
  void select();
  void focus() { select(); }
  void makeFirst();
  Boolean focused() const;  // on the current chain from the application down
  virtual Boolean valid(ushort command);

  virtual ushort execute();
  virtual void endModal(ushort command);
  virtual ushort getHelpCtx();

  virtual void setData(void* rec);
  virtual void getData(void* rec);
  virtual ushort dataSize();

  virtual void getEvent(TEvent& event);
  virtual void putEvent(TEvent& event);
  void clearEvent(TEvent& event);
  virtual Boolean eventAvail();
  // Waits for the next mouse event of one of the kinds in mask; false once the button
  // is released.
  Boolean mouseEvent(TEvent& event, ushort mask);
  Boolean mouseInView(TPoint mouse) const;
  // Where in its owner (owner coordinates) the view may show itself; nothing: anywhere.
  virtual std::optional<TRect> paintLimits() const { return std::nullopt; }
  Boolean containsMouse(const TEvent& event) const;
  TPoint makeGlobal(TPoint source) const;
  TPoint makeLocal(TPoint source) const;

  TRect getBounds() const { return TRect(origin, origin + size); }
  TRect getExtent() const { return TRect(0, 0, size.x, size.y); }
  virtual void changeBounds(const TRect& bounds);
  // The bounds the view takes when its owner's size changes by delta (see growMode).
  TRect calcBounds(TPoint delta) const;
  void moveTo(int x, int y);

  void blockCursor() { setState(sfCursorIns, True); }
  void normalCursor() { setState(sfCursorIns, False); }
  void showCursor() { setState(sfCursorVis, True); }
  void hideCursor() { setState(sfCursorVis, False); }
  void setCursor(int x, int y);

  TView* nextView() const;  // the next view in the owner's tab order (null at the end)
  TGroup* topView() const;  // the modal view this view runs under

  TGroup* owner = nullptr;
  TPoint origin;
  TPoint size;
  TPoint cursor;
  ushort options = 0;
  ushort state = sfVisible;
  ushort eventMask = evMouseDown | evKeyDown | evCommand;
  ushort helpCtx = hcNoContext;
  uchar growMode = 0;

  // The root of the view tree (the program object), set by the program.
  static TView* root;
  // True when some view asked to be drawn since the last repaint.
  static bool repaintRequested;
  // The innermost view running modally.
  static TView* modalTop;
};

class TGroup : public TView {
 public:
  explicit TGroup(const TRect& bounds);
  ~TGroup() override;

  void draw() override;
  void handleEvent(TEvent& event) override;
  // Takes the new bounds and lays the subviews out again by their grow modes.
  void changeBounds(const TRect& bounds) override;
  void insert(TView* p);
  void remove(TView* p);
  // Moves p to the top of the drawing order (the end of the tab order).
  void bringToFront(TView* p);
  void setCurrent(TView* p);
  // Moves the focus one step in tab order: forward when backwards is False, skipping
  // views that cannot be selected.
  void selectNext(Boolean backwards);
  ushort execView(TView* p);
  ushort execute() override;
  void endModal(ushort command) override;
  ushort getHelpCtx() override;
  Boolean valid(ushort command) override;
  void setData(void* rec) override;
  void getData(void* rec) override;
  ushort dataSize() override;
  void shutDown() override;

  const std::vector<TView*>& subviews() const { return subviews_; }
  TView* first() const { return subviews_.empty() ? nullptr : subviews_.front(); }

  TView* current = nullptr;
  Phase phase = Phase::Focused;
  ushort endState = 0;

  // Paints this group and everything on it into the screen, clipped to clip (screen
  // coordinates); the group's own origin in screen coordinates is at.
  void paintSubviews(platform::Screen& screen, const TRect& clip, TPoint at);

 protected:
  // Views inserted so far belong to the group itself (a window's frame) and do not
  // count as its first control.
  void markOwnViews() { ownViews_ = subviews_.size(); }

 private:
  size_t ownViews_ = 0;
  void forwardEvent(TView* p, TEvent& event);
  std::vector<TView*> subviews_;  // insertion order = tab order; later ones draw on top
};

// Disposes of a view with TObject::destroy when the scope ends, on every way out of it
// (an early return, or an exception thrown through a modal loop).
class TDisposer {
 public:
  explicit TDisposer(TObject* p) : p_(p) {}
  ~TDisposer() { TObject::destroy(p_); }
  TDisposer(const TDisposer&) = delete;
  TDisposer& operator=(const TDisposer&) = delete;

 private:
  TObject* p_;
};

// Paints one view (and, for a group, its subviews) into the screen. Exposed for the
// program object, which paints the whole tree before waiting for input.
void paintView(TView* v, platform::Screen& screen, const TRect& clip, TPoint ownerAt);

// Returns the text after the first '~' upper-cased, or 0.
char hotKey(std::string_view s);
// Alt code of a letter (getAltCode in the classic framework).
ushort getAltCode(char c);
// Hands an event made of what, command and infoPtr to receiver's handleEvent; returns
// the view that cleared it (its infoPtr afterwards), or null. Null receiver: nothing.
void* message(TView* receiver, ushort what, ushort command, void* infoPtr);
