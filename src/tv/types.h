// Basic framework types and constants: points, rectangles, events, commands, view
// options and states, message-box flags.
#pragma once

#include <cstdint>

#include "platform/keys.h"

using ushort = uint16_t;
using uchar = uint8_t;
using Boolean = bool;
constexpr Boolean False = false;
constexpr Boolean True = true;

using namespace platform::keys;  // key codes kbXXX, shift states, mouse buttons mbXXX

struct TPoint {
  int x = 0;
  int y = 0;
  TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
  TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
  bool operator==(const TPoint&) const = default;
};

// A rectangle: a is the top-left corner, b the corner one past the bottom right.
struct TRect {
  TPoint a, b;
  TRect() = default;
  TRect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
  TRect(TPoint p1, TPoint p2) : a(p1), b(p2) {}
  void move(int dx, int dy) {
    a.x += dx;
    a.y += dy;
    b.x += dx;
    b.y += dy;
  }
  void grow(int dx, int dy) {
    a.x -= dx;
    a.y -= dy;
    b.x += dx;
    b.y += dy;
  }
  void intersect(const TRect& r);
  bool contains(const TPoint& p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }
  bool isEmpty() const { return a.x >= b.x || a.y >= b.y; }
  bool operator==(const TRect&) const = default;
};

// Events.
constexpr ushort evNothing = 0x0000, evMouseDown = 0x0001, evMouseUp = 0x0002, evMouseMove = 0x0004,
                 evMouseAuto = 0x0008, evKeyDown = 0x0010, evCommand = 0x0100, evBroadcast = 0x0200;
constexpr ushort evMouse = 0x000F, evKeyboard = 0x0010, evMessage = 0xFF00;
constexpr ushort positionalEvents = evMouse, focusedEvents = evKeyboard | evCommand;

struct MouseEventType {
  TPoint where;  // screen coordinates
  uchar buttons = 0;
  bool doubleClick = false;
  uchar controlKeyState = 0;
};

struct KeyDownEvent {
  ushort keyCode = 0;
  uchar charCode() const { return static_cast<uchar>(keyCode & 0xFF); }
  uchar scanCode() const { return static_cast<uchar>(keyCode >> 8); }
  uchar controlKeyState = 0;
};

struct MessageEvent {
  ushort command = 0;
  void* infoPtr = nullptr;
};

struct TEvent {
  ushort what = evNothing;
  MouseEventType mouse;
  KeyDownEvent keyDown;
  MessageEvent message;
};

// Standard commands.
constexpr ushort cmValid = 0, cmQuit = 1, cmError = 2, cmMenu = 3, cmClose = 4, cmZoom = 5, cmResize = 6, cmNext = 7,
                 cmPrev = 8, cmHelp = 9, cmOK = 10, cmCancel = 11, cmYes = 12, cmNo = 13, cmDefault = 14;
// Broadcasts the framework uses among its own views.
constexpr ushort cmReceivedFocus = 50, cmReleasedFocus = 51, cmCommandSetChanged = 52, cmRecordHistory = 60,
                 cmFileFocused = 102 + 0x1000, cmFileDoubleClicked = 103 + 0x1000;

// View options.
constexpr ushort ofSelectable = 0x0001, ofTopSelect = 0x0002, ofFirstClick = 0x0004, ofFramed = 0x0008,
                 ofPreProcess = 0x0010, ofPostProcess = 0x0020, ofBuffered = 0x0040, ofTileable = 0x0080,
                 ofCenterX = 0x0100, ofCenterY = 0x0200, ofCentered = 0x0300, ofValidate = 0x0400;

// View states.
constexpr ushort sfVisible = 0x0001, sfCursorVis = 0x0002, sfCursorIns = 0x0004, sfShadow = 0x0008, sfActive = 0x0010,
                 sfSelected = 0x0020, sfFocused = 0x0040, sfDragging = 0x0080, sfDisabled = 0x0100, sfModal = 0x0200,
                 sfDefault = 0x0400, sfExposed = 0x0800;

// Grow modes: which edges of a view move with the bottom-right corner of its owner when
// the owner changes size.
constexpr uchar gfGrowLoX = 0x01, gfGrowLoY = 0x02, gfGrowHiX = 0x04, gfGrowHiY = 0x08, gfGrowAll = 0x0F;

// Window flags.
constexpr uchar wfMove = 0x01, wfGrow = 0x02, wfClose = 0x04, wfZoom = 0x08;

// Help contexts.
constexpr ushort hcNoContext = 0, hcDragging = 1;

// Message-box flags.
constexpr ushort mfWarning = 0x0000, mfError = 0x0001, mfInformation = 0x0002, mfConfirmation = 0x0003,
                 mfYesButton = 0x0100, mfNoButton = 0x0200, mfOKButton = 0x0400, mfCancelButton = 0x0800;

// Button flags.
constexpr uchar bfNormal = 0x00, bfDefault = 0x01, bfLeftJust = 0x02, bfBroadcast = 0x04, bfGrabFocus = 0x08;

// Event-handling phases of a group.
enum class Phase { Focused, PreProcess, PostProcess };
