#include "platform/console_input_windows.h"

#include "platform/codepage.h"
#include "platform/keys.h"

namespace platform {
namespace {

uint8_t modifiersOf(DWORD state) {
  uint8_t m = 0;
  if (state & SHIFT_PRESSED) m |= kbLeftShift;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) m |= kbCtrlShift;
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) m |= kbAltShift;
  return m;
}

uint8_t buttonsOf(DWORD state) {
  uint8_t b = 0;
  if (state & FROM_LEFT_1ST_BUTTON_PRESSED) b |= mbLeftButton;
  if (state & RIGHTMOST_BUTTON_PRESSED) b |= mbRightButton;
  if (state & FROM_LEFT_2ND_BUTTON_PRESSED) b |= mbMiddleButton;
  return b;
}

// The PC code of a key by its virtual-key code, 0 for a key that types a character.
uint16_t grayKeyCode(WORD vk, uint8_t mods) {
  switch (vk) {
    case VK_UP: return editKeyCode(EditKey::Up, mods);
    case VK_DOWN: return editKeyCode(EditKey::Down, mods);
    case VK_LEFT: return editKeyCode(EditKey::Left, mods);
    case VK_RIGHT: return editKeyCode(EditKey::Right, mods);
    case VK_HOME: return editKeyCode(EditKey::Home, mods);
    case VK_END: return editKeyCode(EditKey::End, mods);
    case VK_PRIOR: return editKeyCode(EditKey::PgUp, mods);
    case VK_NEXT: return editKeyCode(EditKey::PgDn, mods);
    case VK_INSERT: return editKeyCode(EditKey::Ins, mods);
    case VK_DELETE: return editKeyCode(EditKey::Del, mods);
    case VK_ESCAPE: return kbEsc;
    case VK_RETURN: return kbEnter;
    case VK_TAB: return (mods & kbShift) ? kbShiftTab : kbTab;
    case VK_BACK: return kbBack;
    default: break;
  }
  if (vk >= VK_F1 && vk <= VK_F12) return functionKeyCode(vk - VK_F1 + 1, mods);
  return 0;
}

}  // namespace

bool ConsoleInputDecoder::decode(const INPUT_RECORD& record, std::vector<InputEvent>& out) {
  switch (record.EventType) {
    case KEY_EVENT: key(record.Event.KeyEvent, out); return false;
    case MOUSE_EVENT: mouse(record.Event.MouseEvent, out); return false;
    case WINDOW_BUFFER_SIZE_EVENT: return true;
    default: return false;  // focus and menu records
  }
}

void ConsoleInputDecoder::key(const KEY_EVENT_RECORD& k, std::vector<InputEvent>& out) const {
  if (!k.bKeyDown) return;
  const WORD vk = k.wVirtualKeyCode;
  const DWORD state = k.dwControlKeyState;
  uint8_t mods = modifiersOf(state);
  const wchar_t ch = k.uChar.UnicodeChar;
  // AltGr is Ctrl+Alt to the console: with a character it types that character (the
  // Hungarian layout's @, [, ] ...).
  const bool altGr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED) && ch >= 0x20;
  uint16_t code = grayKeyCode(vk, mods);
  if (code == 0 && !altGr) {
    if ((mods & kbAltShift) && !(mods & kbCtrlShift)) {
      if (vk >= 'A' && vk <= 'Z') code = altCodeForLetter(static_cast<char>(vk));
      if (vk == VK_SPACE) code = kbAltSpace;
      if (code == 0) return;  // Alt with a key that has no PC code
    } else if ((mods & kbCtrlShift) && !(mods & kbAltShift) && vk >= 'A' && vk <= 'Z') {
      code = static_cast<uint16_t>(vk - 'A' + 1);  // as its control character
    }
  }
  if (code == 0) {
    if (altGr) mods = static_cast<uint8_t>(mods & ~(kbCtrlShift | kbAltShift));
    if (ch < 0x20 || (ch >= 0xD800 && ch <= 0xDFFF)) return;  // modifier keys, dead keys
    const int b = unicodeToCp(ch);
    // Characters that would collide with control keys are not text.
    if (b < 0x20 || b == 0x7F) return;
    code = static_cast<uint16_t>(b);
  }
  InputEvent ev;
  ev.kind = InputEvent::Kind::Key;
  ev.keyCode = code;
  ev.controlKeys = mods;
  const int repeat = k.wRepeatCount < 1 ? 1 : k.wRepeatCount > 16 ? 16 : k.wRepeatCount;
  for (int i = 0; i < repeat; ++i) out.push_back(ev);
}

void ConsoleInputDecoder::mouse(const MOUSE_EVENT_RECORD& m, std::vector<InputEvent>& out) {
  if (m.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return;
  const int x = m.dwMousePosition.X - windowLeft_ - originX_;
  const int y = m.dwMousePosition.Y - windowTop_ - originY_;
  const bool inside = x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
  InputEvent ev;
  ev.controlKeys = modifiersOf(m.dwControlKeyState);
  ev.x = x < 0 ? 0 : x >= kScreenWidth ? kScreenWidth - 1 : x;
  ev.y = y < 0 ? 0 : y >= kScreenHeight ? kScreenHeight - 1 : y;
  const uint8_t now = buttonsOf(m.dwButtonState);
  const uint8_t pressed = static_cast<uint8_t>(now & ~held_);
  const uint8_t released = static_cast<uint8_t>(held_ & ~now & delivered_);
  held_ = now;
  if (released) {
    delivered_ &= static_cast<uint8_t>(~released);
    ev.kind = InputEvent::Kind::MouseUp;
    ev.buttons = delivered_;
    out.push_back(ev);
  }
  // A second press of a double click comes with DOUBLE_CLICK and the button held again.
  const bool doubleClick = (m.dwEventFlags & DOUBLE_CLICK) && (now & mbLeftButton);
  if (pressed || doubleClick) {
    // A press outside the screen is dropped, and so are its later moves and release.
    if (!inside) return;
    delivered_ |= doubleClick ? static_cast<uint8_t>(pressed | mbLeftButton) : pressed;
    ev.kind = InputEvent::Kind::MouseDown;
    ev.doubleClick = doubleClick;
    ev.buttons = delivered_;
    out.push_back(ev);
    return;
  }
  if ((m.dwEventFlags & MOUSE_MOVED) && delivered_ && !released) {
    ev.kind = InputEvent::Kind::MouseMove;
    ev.buttons = delivered_;
    out.push_back(ev);
  }
}

}  // namespace platform
