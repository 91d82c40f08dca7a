// The console's key events as the PC's keys: the character an event delivers read as its code
// page 437 code, Left as Backspace, the other cursor and function keys as code 0, Ctrl+letters
// as codes 1 to 26, a character composed with Alt and the number pad when Alt is let go.
#pragma once

#include <windows.h>

#include <optional>

#include "services/key.h"

namespace qbconv {

// The key a console key event stands for, or nothing for an event that is no key of the line
// editor (a key let go, Shift, Ctrl or Alt alone, the second half of a surrogate pair).
std::optional<Key> KeyOfKeyEvent(const KEY_EVENT_RECORD& event);

}  // namespace qbconv
