#include "services/line_view.h"

#include <gtest/gtest.h>

namespace qbconv {
namespace {

TEST(LineViewTest, TheCursorStaysInSightAndTheRowShiftsNoFurtherThanItNeeds) {
  // The terminal's line mode keeps its last column free and starts every line at column 1
  // (the host's cells it guards are stepped over while drawing); the Windows console's line
  // form uses the whole width and starts the run's first line at the column where it began.
  constexpr auto kTerminal = [](int width) {
    return LineViewRules{.first_column = 1, .width = width, .last_column_free = true};
  };
  constexpr auto kConsole = [](int first_column, int width) {
    return LineViewRules{.first_column = first_column, .width = width, .last_column_free = false};
  };
  struct Case {
    const char* name;
    LineViewRules rules;
    int cursor_column;
    int length;
    LineView expected;
  };
  const Case cases[] = {
      {.name = "terminal: a short row",
       .rules = kTerminal(40),
       .cursor_column = 6,
       .length = 5,
       .expected = {.first = 1, .last = 5, .cursor = 5}},
      {.name = "terminal: the cursor in the free last column",
       .rules = kTerminal(40),
       .cursor_column = 40,
       .length = 39,
       .expected = {.first = 1, .last = 39, .cursor = 39}},
      {.name = "terminal: three cells past the width",
       .rules = kTerminal(40),
       .cursor_column = 43,
       .length = 42,
       .expected = {.first = 4, .last = 42, .cursor = 39}},
      {.name = "terminal: a full row, the cursor waiting to wrap",
       .rules = kTerminal(80),
       .cursor_column = 81,
       .length = 80,
       .expected = {.first = 2, .last = 80, .cursor = 79}},
      {.name = "terminal: the cursor back near the start of a full row",
       .rules = kTerminal(80),
       .cursor_column = 10,
       .length = 80,
       .expected = {.first = 1, .last = 79, .cursor = 9}},
      {.name = "console: a row that fits the whole width",
       .rules = kConsole(1, 60),
       .cursor_column = 43,
       .length = 42,
       .expected = {.first = 1, .last = 42, .cursor = 42}},
      {.name = "console: the first line, begun at column 20",
       .rules = kConsole(20, 41),
       .cursor_column = 25,
       .length = 24,
       .expected = {.first = 20, .last = 24, .cursor = 5}},
      {.name = "console: the first line shifted by a full row",
       .rules = kConsole(20, 41),
       .cursor_column = 81,
       .length = 80,
       .expected = {.first = 41, .last = 80, .cursor = 40}},
      {.name = "console: a full row on a narrow window",
       .rules = kConsole(1, 40),
       .cursor_column = 81,
       .length = 80,
       .expected = {.first = 42, .last = 80, .cursor = 39}},
      {.name = "console: the cursor early in a long row",
       .rules = kConsole(1, 40),
       .cursor_column = 5,
       .length = 80,
       .expected = {.first = 1, .last = 40, .cursor = 4}},
      {.name = "console: a line of one column right of the run's start",
       .rules = kConsole(80, 1),
       .cursor_column = 81,
       .length = 80,
       .expected = {.first = 81, .last = 80, .cursor = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineView view = ViewOfRow(c.cursor_column, c.length, c.rules);
    EXPECT_EQ(view.first, c.expected.first);
    EXPECT_EQ(view.last, c.expected.last);
    EXPECT_EQ(view.cursor, c.expected.cursor);
  }
}

}  // namespace
}  // namespace qbconv
