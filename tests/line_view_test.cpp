/*
 * Checks which cells of a row a one-line view shows and where the cursor then stands. Each case
 * hands a cursor column, a row length and a set of rules to ViewOfRow and compares the four
 * numbers that come back. The rules come from two small builders, one for each form of line mode,
 * so the same arithmetic is tested with and without a free last column.
 */
#include "services/line_view.h"

#include <gtest/gtest.h>

namespace qbconv {
namespace {

TEST(LineViewTest, TheCursorStaysInSightAndTheRowShiftsNoFurtherThanItNeeds) {
  // The terminal's line mode keeps its last column free and starts every line at column 1
  // (the host's cells it guards are stepped over while drawing); the Windows console's line
  // form uses the whole width and starts the run's first line at the column where it began.
  constexpr auto kTerminal = [](int width) {
    return LineViewRules{.width = width, .first_column = 1, .last_column_free = true};
  };
  // first_column moves the origin: a line begun at column 20 has origin 19, which leaves 60 - 19 =
  // 41 columns of a 60-column window for the cells and the cursor.
  constexpr auto kConsole = [](int width, int first_column) {
    return LineViewRules{.width = width, .first_column = first_column, .last_column_free = false};
  };
  // cursor_column, first and last count from 1, while origin and cursor count from 0. The expected
  // numbers keep cursor = origin + cursor_column - first: for the line begun at column 20 with the
  // cursor in column 81, 19 + 81 - 41 = 59, the last column of a 60-column window.
  struct Case {
    const char* name;
    LineViewRules rules;
    int cursor_column;
    int length;
    LineView expected;
  };
  // first stays at first_column until the cursor would pass the right edge, then grows just
  // enough: on a 40-column terminal, cursor column 43 gives 43 - 40 + 1 = 4. last is the smaller
  // of the row's length and the last cell that fits, so an 80-column terminal with the cursor back
  // in column 10 of a full row stops at 79. A last below first means that no cell is shown, as for
  // the empty row (1 and 0).
  const Case cases[] = {
      {.name = "terminal: a short row",
       .rules = kTerminal(40),
       .cursor_column = 6,
       .length = 5,
       .expected = {.origin = 0, .first = 1, .last = 5, .cursor = 5}},
      {.name = "terminal: the cursor in the free last column",
       .rules = kTerminal(40),
       .cursor_column = 40,
       .length = 39,
       .expected = {.origin = 0, .first = 1, .last = 39, .cursor = 39}},
      {.name = "terminal: three cells past the width",
       .rules = kTerminal(40),
       .cursor_column = 43,
       .length = 42,
       .expected = {.origin = 0, .first = 4, .last = 42, .cursor = 39}},
      {.name = "terminal: a full row, the cursor waiting to wrap",
       .rules = kTerminal(80),
       .cursor_column = 81,
       .length = 80,
       .expected = {.origin = 0, .first = 2, .last = 80, .cursor = 79}},
      {.name = "terminal: the cursor back near the start of a full row",
       .rules = kTerminal(80),
       .cursor_column = 10,
       .length = 80,
       .expected = {.origin = 0, .first = 1, .last = 79, .cursor = 9}},
      {.name = "console: a row that fits the whole width",
       .rules = kConsole(60, 1),
       .cursor_column = 43,
       .length = 42,
       .expected = {.origin = 0, .first = 1, .last = 42, .cursor = 42}},
      {.name = "console: the first line, begun at column 20",
       .rules = kConsole(60, 20),
       .cursor_column = 25,
       .length = 24,
       .expected = {.origin = 19, .first = 20, .last = 24, .cursor = 24}},
      {.name = "console: the first line shifted by a full row",
       .rules = kConsole(60, 20),
       .cursor_column = 81,
       .length = 80,
       .expected = {.origin = 19, .first = 41, .last = 80, .cursor = 59}},
      {.name = "console: a full row on a narrow window",
       .rules = kConsole(40, 1),
       .cursor_column = 81,
       .length = 80,
       .expected = {.origin = 0, .first = 42, .last = 80, .cursor = 39}},
      {.name = "console: one column of room right of the run's start",
       .rules = kConsole(80, 80),
       .cursor_column = 81,
       .length = 80,
       .expected = {.origin = 79, .first = 81, .last = 80, .cursor = 79}},
      {.name = "console: "
               "a short row from column 1",
       .rules = kConsole(60, 1),
       .cursor_column = 11,
       .length = 10,
       .expected = {.origin = 0, .first = 1, .last = 10, .cursor = 10}},
      {.name = "console: "
               "the run's first line, begun at column 5",
       .rules = kConsole(60, 5),
       .cursor_column = 13,
       .length = 12,
       .expected = {.origin = 4, .first = 5, .last = 12, .cursor = 12}},
      {.name = "console: "
               "a row as wide as the window, the cursor past it: the last column",
       .rules = kConsole(60, 1),
       .cursor_column = 61,
       .length = 60,
       .expected = {.origin = 0, .first = 2, .last = 60, .cursor = 59}},
      {.name = "console: "
               "a long row scrolls sideways with the cursor",
       .rules = kConsole(40, 1),
       .cursor_column = 70,
       .length = 80,
       .expected = {.origin = 0, .first = 31, .last = 70, .cursor = 39}},
      {.name = "console: "
               "the cursor back near the start of a long row",
       .rules = kConsole(40, 1),
       .cursor_column = 3,
       .length = 80,
       .expected = {.origin = 0, .first = 1, .last = 40, .cursor = 2}},
      {.name = "console: "
               "an empty row",
       .rules = kConsole(40, 1),
       .cursor_column = 1,
       .length = 0,
       .expected = {.origin = 0, .first = 1, .last = 0, .cursor = 0}},
      {.name = "console: "
               "begun right of a narrow window: one column of room",
       .rules = kConsole(10, 30),
       .cursor_column = 36,
       .length = 35,
       .expected = {.origin = 29, .first = 36, .last = 35, .cursor = 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run begun right of the window still gets one column of room: with width 10 and
    // first_column 30 the view holds the cursor alone, at 29.
    const LineView view = ViewOfRow(c.cursor_column, c.length, c.rules);
    EXPECT_EQ(view.origin, c.expected.origin);
    EXPECT_EQ(view.first, c.expected.first);
    EXPECT_EQ(view.last, c.expected.last);
    EXPECT_EQ(view.cursor, c.expected.cursor);
  }
}

}  // namespace
}  // namespace qbconv
