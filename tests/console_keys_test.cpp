// The console's key events as the PC's keys, by themselves.
#include "services/windows/console_keys.h"

#include <gtest/gtest.h>

#include "tests/support/key_event_record.h"

namespace qbconv {
namespace {

using testing::KeyEvent;

// Each row hands one built record to KeyOfKeyEvent and compares the result. The character decides
// before the virtual key: VK_RETURN with a line feed gives Character(10), not Enter, and 'H' with
// character 8 gives Backspace. Only when the character is 0 does the virtual key count, as for
// Esc, Enter, Backspace and plain Tab.
TEST(KeyOfKeyEvent, KeysActByTheCodesTheyDeliver) {
  struct Case {
    const char* name;
    KEY_EVENT_RECORD event;
    // Empty when the event is no key press at all, such as Shift alone; Key::NoCode() is a press
    // that delivers no code. A surrogate pair therefore counts once: its first half gives NoCode,
    // its second nothing.
    std::optional<Key> key;
  };
  // Characters are expected as code page 437 codes, so U+00E9 becomes 130 and U+2591 becomes 176.
  // A release normally gives nothing, but the release of Alt carries the character composed on the
  // keypad and must give it.
  const Case cases[] = {
      {"a letter", KeyEvent('A', L'a'), Key::Character('a')},
      {"Tab", KeyEvent(VK_TAB, L'\t'), Key::Character(9)},
      {"Enter", KeyEvent(VK_RETURN, L'\r'), Key::Enter()},
      {"Ctrl+Enter delivers a line feed", KeyEvent(VK_RETURN, L'\n', LEFT_CTRL_PRESSED),
       Key::Character(10)},
      {"Backspace", KeyEvent(VK_BACK, L'\b'), Key::Backspace()},
      {"Esc", KeyEvent(VK_ESCAPE, 27), Key::Esc()},
      {"Esc without its character, as Wine delivers it", KeyEvent(VK_ESCAPE, 0), Key::Esc()},
      {"Enter without its character", KeyEvent(VK_RETURN, 0), Key::Enter()},
      {"Backspace without its character", KeyEvent(VK_BACK, 0), Key::Backspace()},
      {"Tab without its character", KeyEvent(VK_TAB, 0), Key::Character(9)},
      {"Ctrl+Tab delivers no code", KeyEvent(VK_TAB, 0, LEFT_CTRL_PRESSED), Key::NoCode()},
      {"Ctrl+A", KeyEvent('A', 1, LEFT_CTRL_PRESSED), Key::Character(1)},
      {"Ctrl+C, processed input off", KeyEvent('C', 3, RIGHT_CTRL_PRESSED), Key::Character(3)},
      {"Ctrl+H is Backspace", KeyEvent('H', 8, LEFT_CTRL_PRESSED), Key::Backspace()},
      {"Ctrl+Z", KeyEvent('Z', 26, LEFT_CTRL_PRESSED), Key::Character(26)},
      {"Left", KeyEvent(VK_LEFT, 0), Key::Left()},
      {"Right", KeyEvent(VK_RIGHT, 0), Key::NoCode()},
      {"Up", KeyEvent(VK_UP, 0), Key::NoCode()},
      {"F1", KeyEvent(VK_F1, 0), Key::NoCode()},
      {"Home", KeyEvent(VK_HOME, 0), Key::NoCode()},
      {"Delete", KeyEvent(VK_DELETE, 0), Key::NoCode()},
      {"Alt+x delivers no code", KeyEvent('X', L'x', LEFT_ALT_PRESSED), Key::NoCode()},
      {"AltGr is a character", KeyEvent('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
       Key::Character('@')},
      {"e acute is code 130", KeyEvent('E', L'\u00E9'), Key::Character(130)},
      {"a shade glyph", KeyEvent(0, L'\u2591'), Key::Character(176)},
      {"the glyph of code 13 acts as Enter", KeyEvent(0, L'\u266A'), Key::Enter()},
      {"a character outside the set", KeyEvent(0, L'\u20AC'), Key::NoCode()},
      {"the first half of a surrogate pair", KeyEvent(0, 0xD83D), Key::NoCode()},
      {"the second half of a surrogate pair", KeyEvent(0, 0xDE00), std::nullopt},
      {"Shift alone", KeyEvent(VK_SHIFT, 0), std::nullopt},
      {"Ctrl alone", KeyEvent(VK_CONTROL, 0, LEFT_CTRL_PRESSED), std::nullopt},
      {"Ctrl+Break is a control event, not a key", KeyEvent(VK_CANCEL, 3, LEFT_CTRL_PRESSED),
       std::nullopt},
      {"a key let go", KeyEvent('A', L'a', 0, false), std::nullopt},
      {"Alt let go after Alt+1+3+0", KeyEvent(VK_MENU, L'\u00E9', 0, false), Key::Character(130)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // An empty optional equals only another empty one, so a row expecting nothing fails on NoCode.
    // EXPECT_EQ lets the later rows run after a mismatch.
    EXPECT_EQ(KeyOfKeyEvent(row.event), row.key);
  }
}

}  // namespace
}  // namespace qbconv
