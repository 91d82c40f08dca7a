// The PC character set (code page 437): how every screen code is drawn as a Unicode
// character, and which code a Unicode character typed on a host keyboard stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/key.h"

namespace qbconv {

// The Unicode code point drawn for screen code `code`; code 0 is drawn as a blank.
char32_t Cp437ToUnicode(uint8_t code);
// The most bytes the UTF-8 form of one code point takes.
inline constexpr size_t kMaxUtf8Length = 4;
// Puts the UTF-8 form of `code_point` into `out` and gives its length; allocates nothing.
size_t EncodeUtf8(char32_t code_point, char (&out)[kMaxUtf8Length]);
// What the start of some UTF-8 bytes holds (DecodeUtf8).
struct Utf8Start {
  char32_t code_point = 0;  // the character, when `length` is not 0
  size_t length = 0;        // its bytes; 0 when the bytes begin no character or end within one
  bool unfinished = false;  // the bytes end within a character that is well formed so far
};
// Decodes the one character at the start of `bytes`, strictly: no overlong form, no
// surrogate, nothing beyond U+10FFFF.
Utf8Start DecodeUtf8(std::string_view bytes);
// Appends the UTF-8 form of `code_point` to `out`.
void AppendUtf8(std::string& out, char32_t code_point);
// Appends the UTF-8 form of the glyph of screen code `code` to `out`.
void AppendCp437AsUtf8(std::string& out, uint8_t code);
// The UTF-8 form of a run of screen codes, each drawn as its glyph.
std::string Cp437ToUtf8(std::string_view codes);
// The screen code for a typed character: ASCII stands for itself, a glyph of the set for its
// code; nothing for a character the set does not have.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);
// The PC key for a character typed on a host keyboard: it acts by its code (the glyph of 13
// is Enter); a character the set does not have delivers no code.
Key KeyOfTypedCharacter(char32_t code_point);
// The letters a to z as A to Z, as DOS upper-cases names; every other code unchanged.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// True when `first` and `second` are equal but for the case of the letters a to z.
constexpr bool EqualIgnoringAsciiCase(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (size_t i = 0; i < first.size(); ++i) {
    if (AsciiUpper(first[i]) != AsciiUpper(second[i])) return false;
  }
  return true;
}

}  // namespace qbconv
