// The keys of a web page's keyboard events as the PC keyboard delivers them: a character as
// its code page 437 code, the editing keys by their names, Ctrl with a letter as codes 1 to
// 26, the other cursor and function keys as keys without a code.
#pragma once

#include <optional>
#include <string_view>

#include "services/key.h"

namespace qbconv {

// What a page's key event says: its `key` value (one character, or a key's name such as
// "Enter" or "ArrowUp"), and the modifiers held.
struct PageKeyEvent {
  std::string_view key;  // the event's key value, in UTF-8
  bool ctrl = false;     // Ctrl held
  bool alt = false;      // Alt held (AltGr shows as Ctrl and Alt together)
  bool shift = false;    // Shift held
};

// The names of the keys besides characters that the page takes (Enter, Backspace, the cursor
// and function keys, ...), separated by blanks, so that it leaves every other key to the
// browser; the view is of a literal, so a NUL follows it.
std::string_view PageKeyNames();

// The PC key for `event`: nothing for a key the PC keyboard would not deliver (a modifier on
// its own, a media key, a key value the browser could not name).
std::optional<Key> KeyOfPageEvent(const PageKeyEvent& event);

}  // namespace qbconv
