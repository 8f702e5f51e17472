// Colour indexes of the application palette that views map into. The program object
// holds the attributes; each view class maps its own indexes onto these.
#pragma once

namespace pal {
// The application palette, 1-based as colour indexes are.
constexpr char kAppColor[] =
    "\x71"                                  // 1 desktop background
    "\x70\x78\x74\x20\x28\x24"              // 2-7 menus and status line
    "\x17\x1F\x1A\x31\x31\x1E\x71\x00"      // 8-15 blue window
    "\x37\x3F\x3A\x13\x13\x3E\x21\x00"      // 16-23 cyan window
    "\x70\x7F\x7A\x13\x13\x70\x7F\x00"      // 24-31 gray window
    "\x70\x7F\x7A\x13\x13\x70\x70\x7F\x7E"  // 32-40 dialog frame, scroll bar, static text, label
    "\x20\x2B\x2F\x78\x2E\x70"              // 41-46 button
    "\x30\x3F\x3E"                          // 47-49 cluster
    "\x1F\x2F\x1A\x20\x72\x13\x13"          // 50-56 input line, history arrow and sides, history list
    "\x30\x2F\x3E\x31\x13\x38\x00"          // 57-63 list viewer, info pane, disabled cluster
    "\x30\x3E\x3E\x1E"                      // 64-67 help window: text, heading, link, chosen link
    "\x2E\x7E\x3E";                         // 68-70 hot key of a focused button, label, cluster item
constexpr int kAppColorSize = sizeof(kAppColor) - 1;

// The same indexes for a terminal without colours, in the attributes such a terminal
// shows (platform::monochromeRendition): 0x07 normal, 0x0F bold, 0x70 reverse video,
// 0x7F reverse and bold, 0x01 underlined (0x71 on reverse video, 0x09 bold). Selection
// and focus are the other video than their ground: reverse on a normal ground, normal
// and bold on the reverse ground of a dialog, where the other buttons are the ground's
// and only their shadows outline them. A hot letter is its face's video, underlined.
constexpr char kAppMonochrome[] =
    "\x70"                                  // 1 desktop background
    "\x70\x70\x71\x07\x07\x01"              // 2-7 menus and status line
    "\x07\x0F\x0F\x07\x07\x07\x70\x00"      // 8-15 blue window
    "\x07\x0F\x0F\x07\x07\x0F\x70\x00"      // 16-23 cyan window
    "\x70\x7F\x7F\x07\x07\x70\x7F\x00"      // 24-31 gray window
    "\x70\x7F\x7F\x07\x07\x70\x70\x0F\x71"  // 32-40 dialog frame, scroll bar, static text, label
    "\x70\x7F\x0F\x70\x71\x70"              // 41-46 button
    "\x07\x70\x01"                          // 47-49 cluster
    "\x07\x70\x0F\x07\x70\x07\x70"          // 50-56 input line, history arrow and sides, history list
    "\x07\x70\x0F\x07\x07\x07\x00"          // 57-63 list viewer, info pane, disabled cluster
    "\x07\x0F\x0F\x70"                      // 64-67 help window: text, heading, link, chosen link
    "\x09\x09\x71";                         // 68-70 hot key of a focused button, label, cluster item
static_assert(sizeof(kAppMonochrome) == sizeof(kAppColor));

// Dialog palette: dialog index k maps to application index 31 + k.
constexpr char kDialog[] =
    "\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F"
    "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F"
    "\x40\x41\x42\x43\x44\x45\x46";
constexpr char kBlueWindow[] = "\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F";
constexpr char kCyanWindow[] = "\x10\x11\x12\x13\x14\x15\x16\x17";
constexpr char kGrayWindow[] = "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";

// Dialog-relative indexes of the controls.
constexpr char kFrame[] = "\x01\x01\x02\x02\x03";  // passive, passive title, active, active title, icon
// Button: normal, default, focused, disabled, hot key, shadow, focused hot key.
constexpr char kButton[] = "\x0A\x0B\x0C\x0D\x0E\x0F\x25";
constexpr char kStaticText[] = "\x06";
constexpr char kLabel[] = "\x07\x08\x09\x26";           // normal, linked control focused, hot key, the same focused
constexpr char kInputLine[] = "\x13\x13\x14\x15";       // passive, active, selected text, arrows
constexpr char kCluster[] = "\x10\x11\x12\x1F\x27";     // normal, focused, hot key, disabled, focused hot key
constexpr char kListViewer[] = "\x1A\x1A\x1B\x1C\x1D";  // active, inactive, focused, selected, divider
constexpr char kScrollBar[] = "\x04\x05\x05";           // page, arrows, indicator
constexpr char kInfoPane[] = "\x1E";
constexpr char kMenu[] =
    "\x02\x03\x04\x05\x06\x07";  // normal, disabled, hot key, chosen, chosen disabled, chosen hot key
constexpr char kBackground[] = "\x01";
// The help window: the cyan window's colours, then text, heading, link, chosen link.
constexpr char kHelpWindow[] = "\x10\x11\x12\x13\x14\x15\x16\x17\x40\x41\x42\x43";
constexpr char kHelpViewer[] = "\x09\x0A\x0B\x0C";  // help-window indexes
}  // namespace pal
