#include "services/line_mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/terminal_display.h"
#include "tests/support/test_terminal.h"

namespace qbconv {
namespace {

using testing::TestTerminal;

const std::string kPrompt = "ENTER QB FILE TO BE CONVERTED ? ";

// A model shown in line mode on a terminal 40 columns wide.
class LineMirrorTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 10;

  LineMirrorTest() : terminal_(kHeight, kWidth), mirror_(screen_, room_, kWidth, kHeight, 1) {
    screen_.SetCursor(ScreenModel::kRows, 1);
    screen_.SetObserver(&mirror_);
    terminal_.SetCursor(kHeight, 1);
  }
  void Paint() {
    std::string out;
    mirror_.Paint(out);
    terminal_.Feed(out);
  }

  ScreenModel screen_;
  DisplayRoom room_;
  TestTerminal terminal_;
  LineMirror mirror_;
};

TEST_F(LineMirrorTest, CurrentRowScrollsSidewaysAndFinishedRowsWrap) {
  screen_.LineEnd();
  screen_.Write(kPrompt + "abcdefghij");
  Paint();
  // 42 cells and the cursor after them: the last 39 show, the cursor in column 40.
  EXPECT_EQ(terminal_.Text(kHeight), (kPrompt + "abcdefghij").substr(3) + " ");
  EXPECT_EQ(terminal_.Column(), kWidth);
  screen_.Write("\x1d \x1d");
  Paint();
  EXPECT_EQ(terminal_.Text(kHeight), (kPrompt + "abcdefghi").substr(2) + " ");
  EXPECT_EQ(terminal_.Column(), kWidth);
  screen_.LineEnd();
  Paint();
  // The finished row holds 42 cells: it wraps onto a second line.
  EXPECT_EQ(terminal_.Text(kHeight - 2), kPrompt + "abcdefgh");
  EXPECT_EQ(terminal_.Text(kHeight - 1), "i" + std::string(kWidth - 1, ' '));
  EXPECT_EQ(terminal_.Row(), kHeight);
  EXPECT_EQ(terminal_.Column(), 1);
  EXPECT_TRUE(terminal_.Faults().empty());
}

TEST_F(LineMirrorTest, ShortRowShowsWholeWithTheCursorAfterIt) {
  screen_.Write("HELLO\a");
  Paint();
  EXPECT_EQ(terminal_.Text(kHeight, 1, 6), "HELLO ");
  EXPECT_EQ(terminal_.Column(), 6);
  EXPECT_EQ(terminal_.Bells(), 1);
  EXPECT_TRUE(mirror_.TakeBell());
}

// How many rows of `terminal` begin with `text`.
int RowsStartingWith(const TestTerminal& terminal, int rows, const std::string& text) {
  int count = 0;
  for (int row = 1; row <= rows; ++row) count += terminal.Text(row).starts_with(text) ? 1 : 0;
  return count;
}

TEST_F(LineMirrorTest, StepsBackOverARowsStartRedrawItInPlace) {
  screen_.LineEnd();
  screen_.Write(kPrompt);
  Paint();
  for (int i = 0; i < 62; ++i) {  // echoed key by key: the prompt row fills and wraps
    screen_.Write("y");
    Paint();
  }
  for (int step = 1; step <= 20; ++step) {
    SCOPED_TRACE("step back " + std::to_string(step));
    for (const char* part : {"\x1d", " ", "\x1d"}) {
      screen_.Write(part);
      Paint();
    }
    // No second copy of the prompt row, and nothing below the line being edited.
    EXPECT_LE(RowsStartingWith(terminal_, kHeight, kPrompt.substr(0, 20)), 1);
    for (int below = terminal_.Row() + 1; below <= kHeight; ++below) {
      EXPECT_EQ(terminal_.Text(below), std::string(kWidth, ' ')) << "row " << below;
    }
    EXPECT_TRUE(terminal_.Faults().empty());
  }
  // 42 characters left: the prompt row is live again, its last 39 cells shown on the line
  // where the row began, right below the blank line before it.
  const std::string row = kPrompt + std::string(42, 'y');
  const int live = terminal_.Row();
  EXPECT_EQ(terminal_.Text(live), row.substr(row.size() - 39) + " ");
  EXPECT_EQ(terminal_.Column(), kWidth);
  EXPECT_EQ(terminal_.Text(live - 1), std::string(kWidth, ' '));
  screen_.Write(std::string(74, '\x1d'));  // back to the start of the prompt row
  Paint();
  EXPECT_EQ(terminal_.Text(live), row.substr(0, 39) + " ");
  EXPECT_EQ(RowsStartingWith(terminal_, kHeight, kPrompt), 1);
}

TEST(LineMirrorWayOutTest, TheRowIsLeftWholeAndTheNextOutputGoesOnAfterTheCursor) {
  struct Case {
    const char* name;
    int width;
    std::string written;                // from column 1 of row 25, after a line end
    int steps_back = 0;                 // cursor-left codes after it
    std::vector<std::string> expected;  // the terminal's last lines once "RC" follows
  };
  const std::string full = std::string(79, 'a') + "Z";
  const Case cases[] = {
      {.name = "a full row as wide as the terminal",
       .width = 80,
       .written = full,
       .expected = {full, "RC" + std::string(78, ' ')}},
      {.name = "a full row on a terminal half as wide",
       .width = 40,
       .written = full,
       .expected = {full.substr(0, 40), full.substr(40), "RC" + std::string(38, ' ')}},
      {.name = "a full row on a narrower terminal",
       .width = 60,
       .written = full,
       .expected = {full.substr(0, 60), full.substr(60) + std::string(40, ' '),
                    "RC" + std::string(58, ' ')}},
      {.name = "a full row on a wider terminal",
       .width = 100,
       .written = full,
       .expected = {full + std::string(20, ' '), "RC" + std::string(98, ' ')}},
      {.name = "a row wider than the terminal",
       .width = 60,
       .written = std::string(73, 'b'),
       .expected = {std::string(60, 'b'), std::string(13, 'b') + "RC" + std::string(45, ' ')}},
      {.name = "the cursor back on the first line's last column",
       .width = 40,
       .written = std::string(50, 'c'),
       .steps_back = 10,
       .expected = {std::string(40, 'c'), "RC" + std::string(8, 'c') + std::string(30, ' ')}},
      {.name = "the cursor back within the row",
       .width = 60,
       .written = std::string(70, 'd'),
       .steps_back = 25,
       .expected = {std::string(45, 'd') + "RC" + std::string(13, 'd'),
                    std::string(10, 'd') + std::string(50, ' ')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kHeight = 10;
    TestTerminal terminal(kHeight, c.width);
    terminal.SetCursor(kHeight, 1);
    ScreenModel screen;
    screen.SetCursor(ScreenModel::kRows, 1);
    DisplayRoom room;
    LineMirror mirror(screen, room, c.width, kHeight, 1);
    screen.SetObserver(&mirror);
    screen.LineEnd();
    screen.Write(c.written);
    screen.Write(std::string(static_cast<size_t>(c.steps_back), '\x1d'));
    std::string out;
    mirror.Paint(out);
    mirror.AppendWayOut(out);
    terminal.Feed(out + "RC");
    const int first = kHeight - static_cast<int>(c.expected.size()) + 1;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(terminal.Text(first + static_cast<int>(i)), c.expected[i]) << "line " << i;
    }
    EXPECT_TRUE(terminal.Faults().empty());
  }
}

// A 40 x 10 terminal in line mode after each of `steps` was written to a fresh model (whose
// cursor starts on row 25, as the dialogue's does) and painted.
TestTerminal ShownInLineMode(const std::vector<std::string>& steps) {
  constexpr int kWidth = 40;
  constexpr int kHeight = 10;
  TestTerminal terminal(kHeight, kWidth);
  terminal.SetCursor(kHeight, 1);
  ScreenModel screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  DisplayRoom room;
  LineMirror mirror(screen, room, kWidth, kHeight, 1);
  screen.SetObserver(&mirror);
  for (const std::string& step : steps) {
    screen.Write(step);
    std::string out;
    mirror.Paint(out);
    terminal.Feed(out);
  }
  return terminal;
}

// The lowest `lines.size()` rows of a 10-row `terminal` are `lines`, padded to 40 columns.
void ExpectLowestRows(const TestTerminal& terminal, const std::vector<std::string>& lines) {
  const int first = 10 - static_cast<int>(lines.size()) + 1;
  for (size_t index = 0; index < lines.size(); ++index) {
    EXPECT_EQ(terminal.Text(first + static_cast<int>(index)),
              lines[index] + std::string(40 - lines[index].size(), ' '))
        << "terminal row " << first + static_cast<int>(index);
  }
}

// Code 12, as the typed key ♀ writes it, clears the screen: the lines already finished stay
// on the terminal as they are, the row being written shows as the model now holds it (blank),
// and the run goes on on a line below them. The finished rows are rows 1 to 3 in order, so a
// mirror that did not forget them could step back up to row 1 over them.
TEST(LineMirrorKeysTest, AClearedScreenKeepsTheFinishedLinesAndGoesOnBelowThem) {
  const TestTerminal terminal =
      ShownInLineMode({"\x0c"
                       "ONE\rTWO",
                       "\rTHREE", "\x0c", "NEW"});
  ExpectLowestRows(terminal, {"", "ONE", "TWO", "", "NEW"});
  EXPECT_EQ(terminal.Row(), 10);
  EXPECT_EQ(terminal.Column(), 4);
  EXPECT_EQ(RowsStartingWith(terminal, 10, "ONE"), 1);
  EXPECT_TRUE(terminal.Faults().empty());
}

// Code 31, as the typed key ▼ writes it, moves the cursor down a row without a line end: each
// row it leaves or passes is written out as a line, and the live line goes on below them at
// the cursor's column.
TEST(LineMirrorKeysTest, TheCursorGoingDownWritesOutEveryRowItLeaves) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> lowest_rows;
    int column;
  };
  const Case cases[] = {
      {.name = "one row down",
       .steps = {"\x0cNEW", "\x1f", "CD"},
       .lowest_rows = {"NEW", "   CD"},
       .column = 6},
      {.name = "two rows down at once",
       .steps = {"\x0cNEW",
                 "\x1f\x1f"
                 "CD"},
       .lowest_rows = {"NEW", "", "   CD"},
       .column = 6},
      {.name = "down right after a line end",
       .steps = {"\x0cNEW",
                 "\r\x1f"
                 "CD"},
       .lowest_rows = {"NEW", "", "CD"},
       .column = 3},
      // Row 1 holds 45 cells and wraps; on row 2 the cursor stands in column 47, so the live
      // line is shifted sideways to keep it on the terminal.
      {.name = "down from a row that wrapped",
       .steps = {"\x0c" + std::string(45, 'w'), "\x1f", "X"},
       .lowest_rows = {std::string(40, 'w'), std::string(5, 'w'), std::string(38, ' ') + "X"},
       .column = 40},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const TestTerminal terminal = ShownInLineMode(row.steps);
    ExpectLowestRows(terminal, row.lowest_rows);
    EXPECT_EQ(terminal.Row(), 10);
    EXPECT_EQ(terminal.Column(), row.column);
    EXPECT_TRUE(terminal.Faults().empty());
  }
}

TEST(LineMirrorStartTest, HostTextLeftOfTheStartColumnStays) {
  TestTerminal terminal(10, 40);
  terminal.FillWithHostText();
  terminal.SetCursor(10, 4);
  ScreenModel screen;
  screen.SetCursor(ScreenModel::kRows, 4);
  DisplayRoom room;
  LineMirror mirror(screen, room, 40, 10, 4);
  screen.SetObserver(&mirror);
  std::string out;
  screen.Write("AB");
  mirror.Paint(out);
  terminal.Feed(out);
  const std::string host = std::string(3, static_cast<char>('a' + 10 % 26));
  EXPECT_EQ(terminal.Text(10, 1, 6), host + "AB ");
  screen.LineEnd();
  screen.Write("C");
  out.clear();
  mirror.Paint(out);
  terminal.Feed(out);
  EXPECT_EQ(terminal.Text(9, 1, 6), host + "AB ");
  EXPECT_EQ(terminal.Text(10, 1, 2), "C ");
  EXPECT_TRUE(terminal.Faults().empty());
}

}  // namespace
}  // namespace qbconv
