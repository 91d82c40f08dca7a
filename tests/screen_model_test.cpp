/*
 * Pins down how ScreenModel turns a string of character codes into cells, cursor moves and
 * observer events on a screen of 25 rows by 80 columns. Rows 1 to 24 form a window that scrolls,
 * while row 25 stays in place until the screen is cleared. Tests place the cursor, write codes,
 * then compare cells, written extents and the order of events logged by an observer. Many cases
 * turn on column 80 of the last rows, where the wrap waits if no character follows in the same
 * write.
 */
#include "services/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_text.h"

namespace qbconv {
namespace {

// Records the model's events, with the cursor row at the moment of each RowLeft.
class EventLog : public ScreenObserver {
 public:
  // Keeps a reference to the model, so the model has to outlive the log.
  explicit EventLog(const ScreenModel& screen) : screen_(screen) {}
  void RowLeft(int row) override {
    events.push_back("left " + std::to_string(row));
    // Read during the callback, this shows whether the event comes before or after the cursor
    // moves.
    cursor_rows_at_left.push_back(screen_.CursorRow());
  }
  void Scrolled() override { events.push_back("scrolled"); }
  void Cleared() override { events.push_back("cleared"); }
  void Bell() override { events.push_back("bell"); }

  std::vector<std::string> events;
  std::vector<int> cursor_rows_at_left;

 private:
  const ScreenModel& screen_;
};

using testing::RowText;

class ScreenModelTest : public ::testing::Test {
 protected:
  // The body runs after both members are built, so the observer is complete when it is registered.
  ScreenModelTest() { screen.SetObserver(&log); }
  ScreenModel screen;
  // Declared after screen because its initializer refers to it.
  EventLog log{screen};
};

TEST_F(ScreenModelTest, StartsBlankAtHomeInLightGrey) {
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.Attribute(), 7);
  EXPECT_EQ(screen.At(25, 80), (Cell{' ', 7}));
  // An extent of 0 means nothing was written in the row, although its cells read as blanks.
  EXPECT_EQ(screen.WrittenExtent(1), 0);
}

TEST_F(ScreenModelTest, ControlCodesMoveTheCursorAndStoreNothing) {
  struct Case {
    const char* name;
    int row, column;
    std::string chars;
    int expected_row, expected_column;
  };
  // Cursor moves stop at the window's end instead of scrolling: right from row 24, column 80 stays
  // there. A line end on row 24 or 25 does scroll and finishes on row 24, column 1.
  const Case cases[] = {
      {"home", 10, 5, "\x0b", 1, 1},
      {"right", 5, 5, "\x1c", 5, 6},
      {"right off column 80", 5, 80, "\x1c", 6, 1},
      {"right at end of row 24", 24, 80, "\x1c", 24, 80},
      {"right at end of row 25", 25, 80, "\x1c", 25, 80},
      {"left", 5, 5, "\x1d", 5, 4},
      {"left off column 1", 5, 1, "\x1d", 4, 80},
      {"left at home", 1, 1, "\x1d", 1, 1},
      {"left off row 25", 25, 1, "\x1d", 24, 80},
      {"up", 5, 5, "\x1e", 4, 5},
      {"up on row 1", 1, 5, "\x1e", 1, 5},
      {"up from row 25", 25, 3, "\x1e", 24, 3},
      {"down", 5, 5, "\x1f", 6, 5},
      {"down on row 24", 24, 5, "\x1f", 24, 5},
      {"down on row 25", 25, 5, "\x1f", 25, 5},
      {"line feed", 5, 5, "\n", 6, 1},
      {"carriage return", 5, 5, "\r", 6, 1},
      {"line end on row 24", 24, 5, "\r", 24, 1},
      {"line end on row 25", 25, 5, "\r", 24, 1},
      {"clear", 10, 10, "\x0c", 1, 1},
      {"bell", 7, 7, "\x07", 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No observer is set here, so clear, bell and scrolling also have to work without one.
    ScreenModel fresh;
    fresh.SetCursor(c.row, c.column);
    fresh.Write(c.chars);
    EXPECT_EQ(fresh.CursorRow(), c.expected_row);
    EXPECT_EQ(fresh.CursorColumn(), c.expected_column);
    for (int row = 1; row <= ScreenModel::kRows; ++row) EXPECT_EQ(fresh.WrittenExtent(row), 0);
    EXPECT_EQ(fresh.At(c.row, c.column).code, ' ');
  }
}

TEST_F(ScreenModelTest, TabWritesBlanksToTheNextStop) {
  struct Case {
    int column;
    int expected_row, expected_column;
  };
  // Stops lie eight columns apart: 9, 17 and so on to 73. From 66 the blanks fill 66 to 72; from
  // 73 they fill 73 to 80 and the cursor wraps to row 2.
  const Case cases[] = {{1, 1, 9}, {8, 1, 9}, {9, 1, 17}, {66, 1, 73}, {73, 2, 1}, {80, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("from column " + std::to_string(c.column));
    ScreenModel fresh;
    fresh.SetCursor(1, c.column);
    fresh.Write("\t");
    EXPECT_EQ(fresh.CursorRow(), c.expected_row);
    EXPECT_EQ(fresh.CursorColumn(), c.expected_column);
    // When the cursor stays on row 1, the last blank is just left of it; after a wrap the row is
    // filled to column 80.
    const int last_blank = c.expected_row == 1 ? c.expected_column - 1 : 80;
    EXPECT_EQ(fresh.WrittenExtent(1), last_blank);
  }
}

TEST_F(ScreenModelTest, TabFillingRow24LastInItsWriteLeavesTheWrapPending) {
  screen.SetCursor(24, 75);
  screen.Write("\t");
  EXPECT_TRUE(screen.WrapPending());
  // Moving the cursor has to drop the pending wrap. Otherwise the tab would begin on a fresh row
  // and X would land in column 9 instead of column 1.
  screen.SetCursor(24, 75);
  screen.Write("\tX");
  EXPECT_FALSE(screen.WrapPending());
  EXPECT_EQ(screen.At(24, 1).code, 'X');
}

TEST_F(ScreenModelTest, GlyphCodesAreStoredAndAdvance) {
  std::string glyphs;
  // Codes 8 and 27 are stored as glyphs here, not taken as backspace or escape. The 15 codes leave
  // the cursor in column 16.
  for (int code : {0, 1, 2, 3, 4, 5, 6, 8, 14, 20, 27, 127, 128, 200, 255}) {
    glyphs += static_cast<char>(code);
  }
  screen.SetCursor(3, 1);
  screen.Write(glyphs);
  EXPECT_EQ(RowText(screen, 3), glyphs);
  EXPECT_EQ(screen.CursorColumn(), static_cast<int>(glyphs.size()) + 1);
}

TEST_F(ScreenModelTest, BellTellsTheObserver) {
  screen.Write("A\x07");
  EXPECT_EQ(log.events, std::vector<std::string>{"bell"});
  EXPECT_EQ(RowText(screen, 1), "A");
}

TEST_F(ScreenModelTest, WrapInsideTheWindowMovesToTheNextRow) {
  screen.SetCursor(10, 79);
  screen.Write("ABC");
  // Index 78 of the string is column 79.
  EXPECT_EQ(RowText(screen, 10).substr(78), "AB");
  EXPECT_EQ(screen.At(11, 1).code, 'C');
  EXPECT_EQ(log.events, std::vector<std::string>{"left 10"});
  // RowLeft comes while the cursor is still on row 10, before it moves to row 11.
  EXPECT_EQ(log.cursor_rows_at_left, std::vector<int>{10});
}

TEST_F(ScreenModelTest, LastCharacterInColumn80OfRow24WaitsForTheNextWrite) {
  screen.SetCursor(24, 80);
  screen.Write("X");
  EXPECT_TRUE(screen.WrapPending());
  EXPECT_EQ(screen.CursorRow(), 24);
  // Column 0 marks the pending wrap; the scroll has not happened, so X is still on row 24.
  EXPECT_EQ(screen.CursorColumn(), 0);
  EXPECT_EQ(screen.WrapRow(), 24);
  EXPECT_TRUE(log.events.empty());

  // An empty write brings no character, so it must not set off the wrap.
  screen.Write("");
  EXPECT_TRUE(screen.WrapPending());

  screen.Write("Y");
  // Y first completes the wrap, which carries X up to row 23, and is then stored in column 1 of
  // the blank row 24.
  EXPECT_EQ(log.events, (std::vector<std::string>{"left 24", "scrolled"}));
  EXPECT_EQ(screen.At(23, 80).code, 'X');
  EXPECT_EQ(screen.At(24, 1).code, 'Y');
  EXPECT_EQ(screen.CursorColumn(), 2);
}

TEST_F(ScreenModelTest, CharactersFollowingColumn80OfRow24ScrollAtOnce) {
  screen.SetCursor(24, 80);
  // Unlike two separate writes, Y follows in the same string, so the wrap is done at once and none
  // is left pending.
  screen.Write("XY");
  EXPECT_FALSE(screen.WrapPending());
  EXPECT_EQ(log.events, (std::vector<std::string>{"left 24", "scrolled"}));
  EXPECT_EQ(screen.At(23, 80).code, 'X');
  EXPECT_EQ(screen.At(24, 1).code, 'Y');
}

TEST_F(ScreenModelTest, WrapFromRow25LeavesRow25InPlace) {
  screen.SetCursor(25, 80);
  screen.Write("X");
  EXPECT_TRUE(screen.WrapPending());
  // The cursor row already names the row where output will go on, while WrapRow keeps the row that
  // was filled. The later RowLeft therefore reports 25.
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.WrapRow(), 25);
  screen.Write("Y");
  EXPECT_EQ(log.events, (std::vector<std::string>{"left 25", "scrolled"}));
  EXPECT_EQ(screen.At(25, 80).code, 'X');
  EXPECT_EQ(screen.At(24, 1).code, 'Y');
}

TEST_F(ScreenModelTest, FullRowAndLineEndSkipAnEmptyRow) {
  const std::string full(80, 'A');
  screen.Write(full);
  // Above row 24 a full row wraps at once to row 2, column 1, so the line end moves on from there
  // to row 3.
  screen.LineEnd();
  EXPECT_EQ(RowText(screen, 1), full);
  EXPECT_EQ(screen.WrittenExtent(2), 0);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(ScreenModelTest, FullRow24AndLineEndScrollTwice) {
  const std::string full(80, 'A');
  screen.SetCursor(24, 1);
  screen.Write(full);
  // The line end first completes the pending wrap and then does its own scroll, so the full row
  // goes from 24 to 23 to 22.
  screen.LineEnd();
  EXPECT_EQ(RowText(screen, 22), full);
  EXPECT_EQ(screen.WrittenExtent(23), 0);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(log.events, (std::vector<std::string>{"left 24", "scrolled", "left 24", "scrolled"}));
}

TEST_F(ScreenModelTest, ScrollingMovesTheWindowOnlyWithItsExtents) {
  screen.SetCursor(1, 1);
  screen.Write("TOP");
  screen.SetCursor(2, 5);
  screen.Write("SECOND");
  screen.SetCursor(25, 1);
  screen.Write("BOTTOM");
  screen.SetCursor(24, 1);
  screen.Write("LAST");
  // Set just before the scroll to show that the new blank row takes the attribute current at that
  // moment, while row 25 keeps 7.
  screen.SetAttribute(0x1E);
  screen.LineEnd();
  // TOP has scrolled off. SECOND began in column 5, so four unwritten blanks precede it within the
  // row's extent.
  EXPECT_EQ(RowText(screen, 1), "    SECOND");
  EXPECT_EQ(RowText(screen, 23), "LAST");
  EXPECT_EQ(screen.WrittenExtent(24), 0);
  EXPECT_EQ(screen.At(24, 40), (Cell{' ', 0x1E}));
  EXPECT_EQ(RowText(screen, 25), "BOTTOM");
  EXPECT_EQ(screen.At(25, 1).attribute, 7);
}

TEST_F(ScreenModelTest, LineEndOnRow25ScrollsTheWindowAndKeepsRow25) {
  screen.SetCursor(25, 1);
  screen.Write("PROMPT>");
  screen.LineEnd();
  EXPECT_EQ(log.events, (std::vector<std::string>{"left 25", "scrolled"}));
  EXPECT_EQ(RowText(screen, 25), "PROMPT>");
  EXPECT_EQ(screen.CursorRow(), 24);
}

TEST_F(ScreenModelTest, ClearBlanksEveryRowInTheCurrentAttribute) {
  screen.SetCursor(25, 1);
  screen.Write("BOTTOM");
  screen.SetAttribute(0x17);
  // Unlike scrolling, a clear reaches row 25 too, and it reports one event with no RowLeft before
  // it.
  screen.Write("\x0c");
  EXPECT_EQ(log.events, std::vector<std::string>{"cleared"});
  EXPECT_EQ(screen.WrittenExtent(25), 0);
  EXPECT_EQ(screen.At(25, 1), (Cell{' ', 0x17}));
}

TEST_F(ScreenModelTest, ExtentIsTheRightmostColumnWrittenSinceBlanked) {
  screen.SetCursor(3, 10);
  screen.Write("AB");
  screen.SetCursor(3, 2);
  screen.Write("C");
  // AB ended in column 11, and writing C further left does not lower the extent.
  EXPECT_EQ(screen.WrittenExtent(3), 11);
  // Twelve moves take the cursor from column 3 to column 15, past the extent, but passing over
  // cells does not count as writing.
  screen.Write("\x1c\x1c\x1c\x1c\x1c\x1c\x1c\x1c\x1c\x1c\x1c\x1c");
  EXPECT_EQ(screen.WrittenExtent(3), 11);
}

TEST_F(ScreenModelTest, WrittenCellsTakeTheCurrentAttribute) {
  screen.SetAttribute(0x8C);
  screen.Write("Z");
  EXPECT_EQ(screen.At(1, 1), (Cell{'Z', 0x8C}));
}

// Records every cell a character was stored in.
class StoredCells : public ScreenObserver {
 public:
  // Keeps the order of storing, so the test compares sequence as well as position.
  void CellStored(int row, int column) override { cells.emplace_back(row, column); }
  std::vector<std::pair<int, int>> cells;
};

TEST(ScreenModelStoreTest, EveryStoredCellIsToldAndNothingElse) {
  ScreenModel screen;
  StoredCells stored;
  screen.SetObserver(&stored);
  screen.SetCursor(3, 79);
  // After A the cursor is in column 80; left and right cancel out and up leads to row 2. The blank
  // stored there wraps to row 3, column 1, where B goes.
  screen.Write("A\x1d\x1c\x1e B");  // A; left, right, up; a blank in row 2, column 80; B on row 3
  screen.Write("\t");               // blanks from column 2 to the tab stop at column 9
  const std::vector<std::pair<int, int>> expected = {{3, 79}, {2, 80}, {3, 1}, {3, 2}, {3, 3},
                                                     {3, 4},  {3, 5},  {3, 6}, {3, 7}, {3, 8}};
  EXPECT_EQ(stored.cells, expected);
}

}  // namespace
}  // namespace qbconv
