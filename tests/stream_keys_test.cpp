/*
 * Holds KeyOfStreamByte to a table: 10, 13, 8 and 27 give editing keys, while bytes such as 0, 127
 * and 255 stay characters of their own code.
 */
#include "services/stream_keys.h"

#include <gtest/gtest.h>

namespace qbconv {
namespace {

TEST(StreamKeysTest, LineEndsBackspaceAndEscAreEditingKeysEveryOtherByteItsCode) {
  struct Case {
    uint8_t byte;
    Key key;
  };
  const Case cases[] = {
      {'\n', Key::Enter()},       {'\r', Key::Enter()},       {8, Key::Backspace()},
      {27, Key::Esc()},           {'a', Key::Character('a')}, {0, Key::Character(0)},
      {3, Key::Character(3)},     {9, Key::Character(9)},     {26, Key::Character(26)},
      {127, Key::Character(127)}, {128, Key::Character(128)}, {255, Key::Character(255)},
  };
  for (const Case& row : cases) {
    // Names the failing row by number, as a uint8_t would print as a character.
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(KeyOfStreamByte(row.byte), row.key);
  }
}

}  // namespace
}  // namespace qbconv
