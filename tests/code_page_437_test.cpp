/*
 * Checks the conversions between code page 437 codes, Unicode and UTF-8, and the step from a typed
 * character to a key. Most tests walk a table of cases, naming the current one with SCOPED_TRACE
 * so that a failure tells which row broke. Two tests run over the whole code range instead, one
 * for the round trip and one for the bytes rendered. No state is shared, so the tests can run in
 * any order.
 */
#include "services/code_page_437.h"

#include <gtest/gtest.h>

#include <string>

namespace qbconv {
namespace {

TEST(CodePage437Test, GlyphsOfScreenCodes) {
  struct Case {
    int code;
    std::string utf8;
  };
  const Case cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {3, "♥"},   {7, "•"},   {8, "◘"},
      {9, "○"},   {10, "◙"},  {13, "♪"},  {27, "←"},  {31, "▼"},  {32, " "},
      {65, "A"},  {126, "~"}, {127, "⌂"}, {128, "Ç"}, {155, "¢"}, {176, "░"},
      {196, "─"}, {219, "█"}, {225, "ß"}, {227, "π"}, {254, "■"}, {255, "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.code))), c.utf8);
  }
}

// Zero stands apart because codes 0 and 32 both render as a blank, and the way back can give only
// one of them: 32.
TEST(CodePage437Test, EveryCodeButZeroComesBackFromItsGlyph) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 1; code <= 255; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(0)), ' ');
}

TEST(CodePage437Test, TypedCharacters) {
  struct Case {
    char32_t code_point;
    std::optional<uint8_t> code;
  };
  // A raw control character keeps its own value, so U+001B gives 27 just as the arrow glyph of
  // code 27 does.
  const Case cases[] = {
      {U'A', 'A'}, {U'\t', 9},       {U'\x1b', 27},        {U'\x7f', 127},
      {U'é', 130}, {U'\u00A0', 255}, {U'€', std::nullopt}, {U'\U0001F600', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.code_point));
    EXPECT_EQ(UnicodeToCp437(c.code_point), c.code);
  }
}

// The code decides, not the character that led to it: U+266A is the glyph of 13 and so acts as
// Enter, like a carriage return.
TEST(CodePage437Test, ATypedCharacterActsByItsCode) {
  struct Case {
    const char* name;
    char32_t code_point;
    Key key;
  };
  const Case cases[] = {
      {.name = "letter", .code_point = U'a', .key = Key::Character('a')},
      {.name = "control code", .code_point = U'\x01', .key = Key::Character(1)},
      {.name = "glyph of a high code", .code_point = U'\u00E9', .key = Key::Character(130)},
      {.name = "carriage return", .code_point = U'\r', .key = Key::Enter()},
      {.name = "glyph of 13", .code_point = U'\u266A', .key = Key::Enter()},
      {.name = "glyph of 8", .code_point = U'\u25D8', .key = Key::Backspace()},
      {.name = "glyph of 27", .code_point = U'\u2190', .key = Key::Esc()},
      {.name = "outside the set", .code_point = U'\u20AC', .key = Key::NoCode()},
      {.name = "outside the plane", .code_point = U'\U0001F600', .key = Key::NoCode()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyOfTypedCharacter(c.code_point), c.key);
  }
}

TEST(CodePage437Test, Utf8OfEveryLength) {
  struct Case {
    char32_t code_point;
    std::string utf8;
  };
  const Case cases[] = {{U'A', "A"},
                        {U'\u00E9', "\xC3\xA9"},
                        {U'\u2591', "\xE2\x96\x91"},
                        {U'\U0001F600', "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // Text already present shows that the bytes are appended and nothing is overwritten.
    std::string out = "x";
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.utf8);
  }
}

TEST(CodePage437Test, DecodingTheCharacterAtTheStart) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t code_point = 0;  // when `length` is not 0
    size_t length = 0;
    bool unfinished = false;
  };
  // Length 0 has two meanings: with `unfinished` more bytes may complete the character, without it
  // they cannot. E2 96 may still go on, but in E2 41 41 the 41 is no continuation byte. C0 AF
  // would yield 2F, which fits in one byte, and so is refused.
  const Case cases[] = {
      {.name = "ASCII, more after it", .bytes = "Ab", .code_point = U'A', .length = 1},
      {.name = "two bytes", .bytes = "\xC3\xA9", .code_point = U'\u00E9', .length = 2},
      {.name = "three bytes", .bytes = "\xE2\x96\x91x", .code_point = U'\u2591', .length = 3},
      {.name = "four bytes", .bytes = "\xF0\x9F\x98\x80", .code_point = U'\U0001F600', .length = 4},
      {.name = "nothing yet", .bytes = "", .unfinished = true},
      {.name = "ends within", .bytes = "\xE2\x96", .unfinished = true},
      {.name = "stray continuation", .bytes = "\x80"},
      {.name = "broken off", .bytes = "\xE2\x41\x41"},
      {.name = "overlong two bytes", .bytes = "\xC0\xAF"},
      {.name = "overlong three bytes", .bytes = "\xE0\x80\xAF"},
      {.name = "surrogate half", .bytes = "\xED\xA0\x80"},
      {.name = "beyond U+10FFFF", .bytes = "\xF4\x90\x80\x80"},
      {.name = "no lead byte", .bytes = "\xF8\x88\x80\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Start start = DecodeUtf8(c.bytes);
    EXPECT_EQ(start.length, c.length);
    EXPECT_EQ(start.unfinished, c.unfinished);
    if (c.length != 0) {
      EXPECT_EQ(start.code_point, c.code_point);
    }
  }
}

TEST(CodePage437Test, NoControlByteInAnyRenderedCode) {
  std::string all;
  for (int code = 0; code <= 255; ++code) all += static_cast<char>(code);
  for (char byte : Cp437ToUtf8(all)) {
    // Where char is signed, 0xE2 would be -30 and wrongly count as below 0x20.
    const auto value = static_cast<uint8_t>(byte);
    EXPECT_FALSE(value < 0x20 || value == 0x7F) << "byte " << static_cast<int>(value);
  }
}

}  // namespace
}  // namespace qbconv
