// A console key event as the console delivers it, for the tests of the Windows console.
#pragma once

#include <windows.h>

namespace qbconv::testing {

// The event of key `virtual_key` delivering `unit`, with the modifier keys `control_keys`,
// pressed (or, with `down` false, let go).
inline KEY_EVENT_RECORD KeyEvent(WORD virtual_key, wchar_t unit, DWORD control_keys = 0,
                                 bool down = true) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = down ? TRUE : FALSE;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = virtual_key;
  event.uChar.UnicodeChar = unit;
  event.dwControlKeyState = control_keys;
  return event;
}

}  // namespace qbconv::testing
