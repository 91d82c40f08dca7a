// One key from the PC keyboard, as the line editor sees it: by the character code it
// delivers, or as one of the editing keys.
#pragma once

#include <cstdint>

namespace qbconv {

// A key press. Made only through the named constructors, so that every key of a kind
// carries the same code.
class Key {
 public:
  enum class Kind {
    kCharacter,  // a key with a character code (`code`), Tab (9) and Ctrl+letters included
    kNoCode,     // a key that delivers no character code (cursor keys, F-keys, ...): code 0
    kEnter,      // ends the line: code 13
    kBackspace,  // removes the last character: code 8
    kLeft,       // the Left cursor key, which acts like Backspace; delivers no code: 0
    kEsc,        // removes the whole line: code 27
  };

  static constexpr uint8_t kEnterCode = 13;
  static constexpr uint8_t kBackspaceCode = 8;
  static constexpr uint8_t kEscCode = 27;

  // Enter, code 13.
  static constexpr Key Enter() { return Key(Kind::kEnter, kEnterCode); }
  // Esc, code 27.
  static constexpr Key Esc() { return Key(Kind::kEsc, kEscCode); }
  // Backspace, code 8.
  static constexpr Key Backspace() { return Key(Kind::kBackspace, kBackspaceCode); }
  // The Left cursor key, which delivers no code.
  static constexpr Key Left() { return Key(Kind::kLeft, 0); }
  // A key that delivers no character code.
  static constexpr Key NoCode() { return Key(Kind::kNoCode, 0); }
  // A key that delivers character `code` and is stored as it.
  static constexpr Key Character(uint8_t code) { return Key(Kind::kCharacter, code); }
  // The key that acts by the character code it delivers, however it was typed: 13 is Enter,
  // 8 Backspace, 27 Esc, any other code a character.
  static constexpr Key OfCode(uint8_t code) {
    switch (code) {
      case kEnterCode:
        return Enter();
      case kBackspaceCode:
        return Backspace();
      case kEscCode:
        return Esc();
      default:
        return Character(code);
    }
  }

  Kind kind;     // what the line editor does with the key
  uint8_t code;  // the character code the key delivers, 0 for none

  constexpr bool operator==(const Key&) const = default;

 private:
  constexpr Key(Kind key_kind, uint8_t key_code) : kind(key_kind), code(key_code) {}
};

}  // namespace qbconv
