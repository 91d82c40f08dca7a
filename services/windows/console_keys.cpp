#include "services/windows/console_keys.h"

#include "services/code_page_437.h"

namespace qbconv {

namespace {

// The character a key event delivers. Some consoles (Wine's view of a terminal among them)
// deliver Esc, Enter, Backspace and Tab without it; pressed on their own, those keys have
// the PC's fixed codes.
wchar_t CharacterOf(const KEY_EVENT_RECORD& event) {
  const wchar_t unit = event.uChar.UnicodeChar;
  constexpr DWORD kModifiers =
      LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
  if (unit != 0 || (event.dwControlKeyState & kModifiers) != 0) return unit;
  switch (event.wVirtualKeyCode) {
    case VK_ESCAPE:
      return 27;
    case VK_RETURN:
      return 13;
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    default:
      return 0;
  }
}

}  // namespace

std::optional<Key> KeyOfKeyEvent(const KEY_EVENT_RECORD& event) {
  const wchar_t unit = CharacterOf(event);
  if (!event.bKeyDown) {
    // A character composed with Alt and the number pad arrives when Alt is let go.
    if (event.wVirtualKeyCode == VK_MENU && unit != 0) return KeyOfTypedCharacter(unit);
    return std::nullopt;
  }
  switch (event.wVirtualKeyCode) {
    case VK_LEFT:
      return Key::Left();
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CANCEL:  // Ctrl+Break: the break itself arrives as a control event
      return std::nullopt;
    default:
      break;
  }
  const DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
  const DWORD ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
  const bool alt_alone =
      (event.dwControlKeyState & alt) != 0 && (event.dwControlKeyState & ctrl) == 0;
  if (unit == 0 || alt_alone) return Key::NoCode();  // Alt+letter delivers no code on the PC
  if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;   // the second half of a pair
  if (unit >= 0xD800 && unit <= 0xDBFF) return Key::NoCode();  // a character outside the set
  return KeyOfTypedCharacter(unit);
}

}  // namespace qbconv
