/*
 * Checks a display that follows the screen models of successive runs and keeps their cells and
 * cursor in between. From Follow to Release, what is written to the model shows on the display,
 * and the next Follow hands the cursor on to the new model. A front end takes scrolls, changed
 * rows and tones, and taking clears them. Scrolls have to be applied before the changed rows are
 * copied, because the marks name rows as they stand after scrolling.
 */
#include "services/screen_display.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qbconv {
namespace {

// The codes of display row `row`, trailing blanks removed.
std::string ShownText(const ScreenDisplay& display, int row) {
  std::string text;
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    text += static_cast<char>(display.At(row, column).code);
  }
  // For a blank row the search gives npos, and adding 1 wraps it to 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Takes every row's change mark and lists the rows that had one.
std::string ChangedRows(ScreenDisplay& display) {
  std::string rows;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    // A mark is cleared as it is read, so tests also call this and drop the result to start with
    // no marks.
    if (display.TakeRowChanged(row)) rows += std::to_string(row) + " ";
  }
  return rows;
}

// One run on the display: a fresh model followed from start to end.
void OneRun(ScreenDisplay& display, std::string_view chars, uint8_t attribute = 7) {
  ScreenModel screen;
  display.Follow(screen);
  screen.SetAttribute(attribute);
  screen.Write(chars);
  // Released while the model still exists, since it is destroyed on return and the display goes on
  // to the next run.
  display.Release();
}

TEST(ScreenDisplayTest, StartsBlankWithTheCursorAtHomeAndEveryRowToDraw) {
  ScreenDisplay display;
  EXPECT_EQ(display.CursorRow(), 1);
  EXPECT_EQ(display.CursorColumn(), 1);
  EXPECT_EQ(display.At(25, 80), (Cell{' ', 7}));
  EXPECT_EQ(ChangedRows(display),
            "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 ");
  EXPECT_EQ(ChangedRows(display), "");
}

TEST(ScreenDisplayTest, ShowsTheRunsCellsAndMarksOnlyTheRowsWritten) {
  ScreenDisplay display;
  ChangedRows(display);
  ScreenModel screen;
  display.Follow(screen);
  screen.SetCursor(3, 5);
  screen.SetAttribute(0x1e);
  // AB fills columns 5 and 6 of row 3. CR starts row 4 and LF moves one row further, so C lands in
  // row 5 and row 4 stays unmarked.
  screen.Write("AB\r\nC");
  EXPECT_EQ(ShownText(display, 3), "    AB");
  EXPECT_EQ(display.At(3, 5), (Cell{'A', 0x1e}));
  EXPECT_EQ(ShownText(display, 5), "C");
  EXPECT_EQ(ChangedRows(display), "3 5 ");
  EXPECT_EQ(display.CursorRow(), 5);
  EXPECT_EQ(display.CursorColumn(), 2);
  display.Release();
}

TEST(ScreenDisplayTest, TheNextRunStartsWhereTheLastLeftTheCursorOverItsCells) {
  ScreenDisplay display;
  OneRun(display, "FIRST\rRUN");
  EXPECT_EQ(display.CursorRow(), 2);
  EXPECT_EQ(display.CursorColumn(), 4);
  ScreenModel screen;
  display.Follow(screen);
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 4);
  // The new model has none of the earlier text, yet its mark lands behind RUN because the cursor
  // was handed over at row 2, column 4.
  screen.Write("!");
  display.Release();
  EXPECT_EQ(ShownText(display, 1), "FIRST");
  EXPECT_EQ(ShownText(display, 2), "RUN!");
}

TEST(ScreenDisplayTest, AScrollMovesTheRowsOfEarlierRunsWithTheWindowAndKeepsRow25) {
  ScreenDisplay display;
  OneRun(display, "TOP\rSECOND");
  {
    ScreenModel screen;
    display.Follow(screen);
    screen.SetCursor(25, 1);
    screen.Write("BOTTOM");
    display.Release();
  }
  ChangedRows(display);
  ScreenModel screen;
  display.Follow(screen);
  screen.SetAttribute(0x47);
  // TOP leaves the window, SECOND moves up to row 1, and the fresh row 24 is filled with the
  // current attribute 0x47.
  screen.LineEnd();  // from row 25: the window scrolls, the cursor goes to row 24
  EXPECT_EQ(ShownText(display, 1), "SECOND");
  EXPECT_EQ(ShownText(display, 2), "");
  EXPECT_EQ(display.At(24, 1), (Cell{' ', 0x47}));
  EXPECT_EQ(ShownText(display, 25), "BOTTOM");
  // A front end moves its rows up; only the new row 24 is to be drawn.
  EXPECT_EQ(display.TakeScrolls(), 1);
  EXPECT_EQ(display.TakeScrolls(), 0);
  EXPECT_EQ(ChangedRows(display), "24 ");
  display.Release();
}

// A front end's copy of the screen, brought up to date as a page does it: its rows moved up
// by the scrolls, then the rows marked as changed copied.
struct DrawnCopy {
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> rows{};

  void Update(ScreenDisplay& display) {
    for (int scrolls = display.TakeScrolls(); scrolls > 0; --scrolls) {
      // One step per scroll: rows 2 to 24 move to 1 to 23, while row 25 lies outside the window
      // and stays. Moving forward is correct for this overlap, as the destination starts before
      // the source.
      std::move(rows.begin() + 1, rows.begin() + ScreenModel::kWindowRows, rows.begin());
      rows[ScreenModel::kWindowRows - 1].fill(Cell{'?', 0});  // must be drawn again
    }
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      // An unmarked row keeps its old copy, so a mark that the display failed to set shows up as a
      // difference in Shows.
      if (!display.TakeRowChanged(row)) continue;
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        rows[row - 1][column - 1] = display.At(row, column);
      }
    }
  }
  bool Shows(const ScreenDisplay& display) const {
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        if (!(rows[row - 1][column - 1] == display.At(row, column))) return false;
      }
    }
    return true;
  }
};

TEST(ScreenDisplayTest, RowsMovedByTheScrollsAndTheMarkedRowsDrawnShowTheDisplay) {
  struct Case {
    const char* name;
    int row;                          // where the writes start
    std::vector<std::string> writes;  // each followed by an update of the copy
  };
  // In the second case X is copied at row 24, then Y is added and CR scrolls: XY is now in row 23
  // while the moved copy has just X there. The mark of row 24 must therefore move up with its row.
  const Case cases[] = {
      {"a change, then scrolls in one update", 20, {"A\rB\rC\rD\rE\rF\rG"}},
      {"a row changed before its scroll", 24, {"X", "Y\rZ"}},
      {"more scrolls than the window has rows", 1, {std::string(40, '\r') + "END"}},
      {"a clear among the scrolls", 24, {"\r\rA\x0c\rB\r\r"}},
      {"row 25 written, then scrolls", 25, {"LAST\r\r\rLINE"}},
      {"each line updated on its own", 22, {"ONE\r", "TWO\r", "THREE\r", "FOUR\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenDisplay display;
    DrawnCopy copy;
    OneRun(display, "BEFORE\r\r\rTHE RUN");
    // A new display marks all 25 rows, so this first update fills the whole copy, including rows
    // that the first run did not touch.
    copy.Update(display);
    ScreenModel screen;
    display.Follow(screen);
    screen.SetCursor(c.row, 1);
    for (const std::string& chars : c.writes) {
      screen.Write(chars);
      copy.Update(display);
      EXPECT_TRUE(copy.Shows(display));
    }
    display.Release();
  }
}

TEST(ScreenDisplayTest, AClearedScreenShowsTheModelsBlanks) {
  ScreenDisplay display;
  OneRun(display, "OLD");
  // OneRun sets the attribute before it writes, so the form feed clears with 0x12, and even the
  // last cell, which no text reaches, takes it.
  OneRun(display, "\x0cNEW", 0x12);
  EXPECT_EQ(ShownText(display, 1), "NEW");
  EXPECT_EQ(display.At(25, 80), (Cell{' ', 0x12}));
}

TEST(ScreenDisplayTest, ACursorLeftWaitingToWrapMovesOnWhenTheNextRunStarts) {
  ScreenDisplay display;
  {
    ScreenModel screen;
    display.Follow(screen);
    screen.SetCursor(23, 1);
    // The 80 characters fill row 24 exactly. The cursor stays at column 80 with the wrap still
    // due, so nothing has scrolled when the run ends.
    screen.Write("ROW 23\r" + std::string(80, 'X'));
    display.Release();
  }
  EXPECT_EQ(display.CursorRow(), 24);
  EXPECT_EQ(display.CursorColumn(), 80);
  ScreenModel screen;
  // Following a new model carries out the wrap that was due: the window scrolls once, the X row
  // goes to 23, and the new run starts at row 24, column 1.
  display.Follow(screen);
  EXPECT_EQ(ShownText(display, 22), "ROW 23");
  EXPECT_EQ(ShownText(display, 23), std::string(80, 'X'));
  EXPECT_EQ(ShownText(display, 24), "");
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_FALSE(screen.WrapPending());
  display.Release();
}

TEST(ScreenDisplayTest, CountsTheTonesAndNoLongerFollowsAModelReleased) {
  ScreenDisplay display;
  ScreenModel screen;
  display.Follow(screen);
  screen.Write("\a\a");
  EXPECT_EQ(display.TakeTones(), 2);
  EXPECT_EQ(display.TakeTones(), 0);
  display.Release();
  // Takes the marks left so far, so that a mark found after the late write could come from that
  // write alone.
  ChangedRows(display);
  screen.Write("\aLATE");
  EXPECT_EQ(display.TakeTones(), 0);
  EXPECT_EQ(ShownText(display, 1), "");
  EXPECT_EQ(ChangedRows(display), "");
}

}  // namespace
}  // namespace qbconv
