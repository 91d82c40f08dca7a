/*
 * Checks how a key event from a web page becomes a PC key. A table runs single events through
 * KeyOfPageEvent, with plain characters, modifiers, named keys and malformed text among them. The
 * second test walks the list from PageKeyNames through the same function, so that a name in the
 * list cannot be unknown to it.
 */
#include "services/page_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace qbconv {
namespace {

TEST(PageKeysTest, EventsGiveThePcKeys) {
  struct Case {
    const char* name;
    PageKeyEvent event;
    // An empty optional means that the event gives no key at all, whereas Key::NoCode() is a key
    // press that carries no character code.
    std::optional<Key> key;
  };
  // Ctrl with a letter gives the letter's place in the alphabet and then acts by that code: h is 8
  // and so Backspace, m is 13 and so Enter. With Alt held as well, as AltGr reports itself, the
  // character is typed unchanged. Malformed UTF-8 gives no key: the overlong bytes C1 81 would
  // otherwise decode to 65, the letter A.
  const Case cases[] = {
      {"letter", {.key = "a"}, Key::Character('a')},
      {"shifted letter", {.key = "A", .shift = true}, Key::Character('A')},
      {"blank", {.key = " "}, Key::Character(' ')},
      {"code page 437 letter", {.key = "\u00e9"}, Key::Character(130)},
      {"box drawing", {.key = "\u2591"}, Key::Character(176)},
      {"outside code page 437", {.key = "\u20ac"}, Key::NoCode()},
      {"outside the plane", {.key = "\U0001F600"}, Key::NoCode()},
      {"Enter", {.key = "Enter"}, Key::Enter()},
      {"Backspace", {.key = "Backspace"}, Key::Backspace()},
      {"Left", {.key = "ArrowLeft"}, Key::Left()},
      {"Esc", {.key = "Escape"}, Key::Esc()},
      {"Tab", {.key = "Tab"}, Key::Character(9)},
      {"Ctrl+A", {.key = "a", .ctrl = true}, Key::Character(1)},
      {"Ctrl+Shift+Z", {.key = "Z", .ctrl = true, .shift = true}, Key::Character(26)},
      {"Ctrl+V", {.key = "v", .ctrl = true}, Key::Character(22)},
      {"Ctrl+C", {.key = "c", .ctrl = true}, Key::Character(3)},
      {"Ctrl+H acts by its code", {.key = "h", .ctrl = true}, Key::Backspace()},
      {"Ctrl+M acts by its code", {.key = "m", .ctrl = true}, Key::Enter()},
      {"Ctrl+[ is no letter", {.key = "[", .ctrl = true}, Key::Character('[')},
      {"AltGr types the character", {.key = "@", .ctrl = true, .alt = true}, Key::Character('@')},
      {"AltGr letter", {.key = "q", .ctrl = true, .alt = true}, Key::Character('q')},
      {"glyph of 13 acts as Enter", {.key = "\u266a"}, Key::Enter()},
      {"glyph of 8 acts as Backspace", {.key = "\u25d8"}, Key::Backspace()},
      {"glyph of 27 acts as Esc", {.key = "\u2190"}, Key::Esc()},
      {"glyph of 10 is stored", {.key = "\u25d9"}, Key::Character(10)},
      {"Right", {.key = "ArrowRight"}, Key::NoCode()},
      {"Up", {.key = "ArrowUp"}, Key::NoCode()},
      {"Delete", {.key = "Delete"}, Key::NoCode()},
      {"F1", {.key = "F1"}, Key::NoCode()},
      {"F12", {.key = "F12"}, Key::NoCode()},
      {"Pause", {.key = "Pause"}, Key::NoCode()},
      {"Shift alone", {.key = "Shift", .shift = true}, std::nullopt},
      {"Control alone", {.key = "Control", .ctrl = true}, std::nullopt},
      {"dead key", {.key = "Dead"}, std::nullopt},
      {"media key", {.key = "AudioVolumeUp"}, std::nullopt},
      {"F13 is no PC key", {.key = "F13"}, std::nullopt},
      {"empty", {.key = ""}, std::nullopt},
      {"broken UTF-8", {.key = "\xc3"}, std::nullopt},
      {"stray continuation", {.key = "\x80"}, std::nullopt},
      {"overlong form", {.key = "\xC1\x81"}, std::nullopt},
      {"surrogate half", {.key = "\xED\xA0\x80"}, std::nullopt},
      {"two characters", {.key = "ab"}, std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KeyOfPageEvent(row.event), row.key);
  }
}

TEST(PageKeysTest, EveryNamedKeyThePageTakesGivesAKey) {
  std::string_view names = PageKeyNames();
  // The blanks in the two patterns pin whole names: another name follows Tab, and F12 is the last
  // one.
  EXPECT_TRUE(names.starts_with("Enter Backspace ArrowLeft Escape Tab "));
  EXPECT_TRUE(names.ends_with(" F12"));
  while (!names.empty()) {
    const size_t end = names.find(' ');
    const std::string name(names.substr(0, end));
    SCOPED_TRACE(name);
    EXPECT_TRUE(KeyOfPageEvent({.key = name}).has_value());
    // The last name has no blank after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
}

}  // namespace
}  // namespace qbconv
