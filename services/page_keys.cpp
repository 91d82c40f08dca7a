#include "services/page_keys.h"

#include <cstdint>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

// The keys that deliver no character code on the PC, as a page names them.
constexpr std::string_view kNoCodeKeys =
    "ArrowRight ArrowUp ArrowDown Home End PageUp PageDown Insert Delete Clear Pause Cancel "
    "F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12";
// Every named key the page takes: the editing keys, then those without a code.
constexpr std::string_view kNamedKeys =
    "Enter Backspace ArrowLeft Escape Tab "
    "ArrowRight ArrowUp ArrowDown Home End PageUp PageDown Insert Delete Clear Pause Cancel "
    "F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12";

constexpr uint8_t kTab = 9;

// True when `name` is one of the blank-separated words of `names`.
bool IsOneOf(std::string_view name, std::string_view names) {
  while (!names.empty()) {
    const size_t end = names.find(' ');
    if (names.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return false;
}

// The code point of `text` when it is exactly one UTF-8 character.
std::optional<char32_t> SingleCharacter(std::string_view text) {
  const Utf8Start start = DecodeUtf8(text);
  if (start.length == 0 || start.length != text.size()) return std::nullopt;
  return start.code_point;
}

}  // namespace

std::string_view PageKeyNames() {
  static_assert(kNamedKeys.ends_with(kNoCodeKeys));
  return kNamedKeys;
}

std::optional<Key> KeyOfPageEvent(const PageKeyEvent& event) {
  if (event.key == "Enter") return Key::Enter();
  if (event.key == "Backspace") return Key::Backspace();
  if (event.key == "ArrowLeft") return Key::Left();
  if (event.key == "Escape") return Key::Esc();
  if (event.key == "Tab") return Key::Character(kTab);
  if (IsOneOf(event.key, kNoCodeKeys)) return Key::NoCode();
  const std::optional<char32_t> character = SingleCharacter(event.key);
  if (!character) return std::nullopt;
  // Ctrl with a letter gives the letter's control code, as on the PC (Ctrl+H acts as the
  // Backspace of code 8); with Alt as well it is AltGr, which types the character shown.
  if (event.ctrl && !event.alt) {
    const char32_t letter = *character;
    if (letter >= U'a' && letter <= U'z')
      return Key::OfCode(static_cast<uint8_t>(letter - U'a' + 1));
    if (letter >= U'A' && letter <= U'Z')
      return Key::OfCode(static_cast<uint8_t>(letter - U'A' + 1));
  }
  // A glyph of the PC set acts by its code, so ♪ (13) is Enter; a character the set lacks
  // delivers code 0.
  return KeyOfTypedCharacter(*character);
}

}  // namespace qbconv
