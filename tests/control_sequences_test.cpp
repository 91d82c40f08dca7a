/*
 * Checks the exact bytes of the terminal sequences for colours, cursor positions and cursor moves,
 * each from a table of inputs and expected text. The functions only build text, so no terminal is
 * needed.
 */
#include "services/control_sequences.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_terminal.h"

namespace qbconv {
namespace {

using testing::AttributeSequence;

TEST(AppendAttributeTest, ShowsSevenInDefaultColoursAndOthersAsPcColours) {
  struct Case {
    uint8_t attribute;
    const char* expected;
  };
  // The attribute counts blue as 1 and red as 4, the terminal the other way round, so 0x01 becomes
  // 34 and 0x04 becomes 31. Bright foregrounds start at 90: 0x8E gives blink and 93.
  const Case cases[] = {
      {0x07, "\x1b[0m"},         {0x87, "\x1b[0;5m"},     {0x0F, "\x1b[0;97;40m"},
      {0x01, "\x1b[0;34;40m"},   {0x04, "\x1b[0;31;40m"}, {0x06, "\x1b[0;33;40m"},
      {0x8E, "\x1b[0;5;93;40m"}, {0x17, "\x1b[0;37;44m"}, {0x00, "\x1b[0;30;40m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    EXPECT_EQ(AttributeSequence(c.attribute), c.expected);
  }
}

TEST(FormatCursorPositionTest, WritesTheRowAndColumnInDecimal) {
  struct Case {
    int row;
    int column;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, "\x1b[1;1H"},
      {24, 80, "\x1b[24;80H"},
      {105, 9, "\x1b[105;9H"},
      {2147483647, 2147483647, "\x1b[2147483647;2147483647H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + 1);
    // The last row is the longest that positive ints give, 24 bytes, and the text is taken by the
    // returned length.
    char buffer[kCursorPositionLength];
    const size_t length = FormatCursorPosition(buffer, c.row, c.column);
    EXPECT_EQ(std::string(buffer, length), c.expected);
  }
}

TEST(CursorMoveTest, WritesTheCountInDecimalBeforeTheDirection) {
  struct Case {
    int count;
    char direction;
    const char* expected;
  };
  const Case cases[] = {
      {.count = 1, .direction = 'C', .expected = "\x1b[1C"},
      {.count = 79, .direction = 'C', .expected = "\x1b[79C"},
      {.count = 12, .direction = 'A', .expected = "\x1b[12A"},
      {.count = 0, .direction = 'A', .expected = "\x1b[0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + 1);
    // The x shows that the sequence is appended and earlier text kept.
    std::string out = "x";
    AppendCursorMove(out, c.count, c.direction);
    EXPECT_EQ(out, std::string("x") + c.expected);
  }
}

}  // namespace
}  // namespace qbconv
