/*
 * Drives a ScreenModel and checks what a terminal shows once the bytes made by ScreenMirror have
 * been fed to it. The mirror observes the model, so a test first calls Start, then writes to the
 * model, then calls Paint; the terminal shows nothing of those writes until that Paint. Expected
 * text comes from a copy of the terminal made before the mirror sent anything, which tells cells
 * drawn by the run from cells that had to stay.
 */
#include "services/screen_mirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "services/control_sequences.h"
#include "services/terminal_display.h"
#include "tests/support/test_terminal.h"

namespace qbconv {
namespace {

using testing::AttributeSequence;
using testing::Glyphs;
using testing::TestTerminal;

// A model mirrored onto a test terminal whose cells hold the host's text.
class ScreenMirrorTest : public ::testing::Test {
 protected:
  // May run again within one test, since each emplace replaces the previous object; the caller
  // resets screen_ itself. The host copy has to be taken before the mirror's first bytes are fed.
  void Start(int rows, int columns, int cursor_row, int cursor_column) {
    terminal_.emplace(rows, columns);
    terminal_->FillWithHostText();
    host_.emplace(*terminal_);
    // A start on row 40 gives 40 - 25 + 1 = 16 and puts the model's cursor on row 25. A start on
    // row 4 gives a negative number, so the model begins at terminal row 1 with its cursor on row
    // 4.
    top_ = std::max(1, cursor_row - ScreenModel::kRows + 1);
    screen_.SetCursor(cursor_row - top_ + 1, cursor_column);
    mirror_.emplace(screen_, room_, top_, columns);
    screen_.SetObserver(&*mirror_);
    terminal_->Feed(mirror_->Start());
    Paint();
  }
  void Paint() {
    std::string out;
    mirror_->Paint(out);
    terminal_->Feed(out);
  }
  // Expects model rows `first` to `last` on the terminal, glyphs and attributes.
  void ExpectRowsMirrored(int first, int last) {
    // Fits rows whose cells all come from the model: host text still showing fails, since the
    // model holds a blank there. A failed ASSERT leaves this helper but not the test that called
    // it.
    for (int row = first; row <= last; ++row) {
      SCOPED_TRACE("model row " + std::to_string(row));
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        const Cell& cell = screen_.At(row, column);
        ASSERT_EQ(terminal_->Glyph(top_ + row - 1, column), Glyphs(std::string(1, cell.code)))
            << "column " << column;
        ASSERT_EQ(terminal_->AttributeAt(top_ + row - 1, column), AttributeSequence(cell.attribute))
            << "column " << column;
      }
    }
  }

  ScreenModel screen_;
  DisplayRoom room_;
  std::optional<TestTerminal> terminal_;
  std::optional<TestTerminal> host_;  // the terminal as the shell left it
  std::optional<ScreenMirror> mirror_;
  int top_ = 1;
};

const std::string kPrompt = "ENTER QB FILE TO BE CONVERTED ? ";

TEST_F(ScreenMirrorTest, OpeningLinesFromTheBottomRowScrollTheWindowOnly) {
  struct Case {
    int rows;
    int columns;
  };
  for (const Case c : {Case{25, 80}, Case{26, 81}, Case{40, 100}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    screen_ = ScreenModel();
    Start(c.rows, c.columns, c.rows, 1);
    // Both line ends scroll: the first goes from model row 25 to row 24, the second starts on row
    // 24. Window row 1 therefore shows what the host had two rows lower.
    screen_.LineEnd();
    screen_.LineEnd();
    screen_.Write(kPrompt);
    Paint();
    EXPECT_TRUE(terminal_->Faults().empty());
    for (int row = 1; row < top_; ++row) EXPECT_EQ(terminal_->Text(row), host_->Text(row));
    for (int row = 1; row <= 22; ++row) {
      EXPECT_EQ(terminal_->Text(top_ + row - 1, 1, 80), host_->Text(top_ + row + 1, 1, 80));
    }
    EXPECT_EQ(terminal_->Text(top_ + 22, 1, 80), std::string(80, ' '));
    EXPECT_EQ(terminal_->Text(top_ + 23, 1, 80), kPrompt + std::string(80 - kPrompt.size(), ' '));
    // Model row 25 lies below the scrolling window, so the terminal's last row keeps the host's
    // text.
    EXPECT_EQ(terminal_->Text(c.rows), host_->Text(c.rows));
    EXPECT_EQ(terminal_->Row(), c.rows - 1);
    EXPECT_EQ(terminal_->Column(), static_cast<int>(kPrompt.size()) + 1);
  }
}

TEST_F(ScreenMirrorTest, StartHighUpInALargeTerminalTouchesOnlyWrittenCells) {
  Start(40, 100, 4, 1);
  // Two line ends take the cursor from row 4 to row 6 without reaching row 24, so nothing scrolls.
  screen_.LineEnd();
  screen_.LineEnd();
  screen_.Write(kPrompt);
  Paint();
  for (int row = 1; row <= 40; ++row) {
    if (row == 6) continue;
    EXPECT_EQ(terminal_->Text(row), host_->Text(row)) << "row " << row;
  }
  EXPECT_EQ(terminal_->Text(6), kPrompt + host_->Text(6, kPrompt.size() + 1));
  EXPECT_EQ(terminal_->Row(), 6);
}

TEST_F(ScreenMirrorTest, HostTextLeftOfTheStartStaysAndWrittenBlanksShow) {
  Start(25, 80, 25, 5);
  screen_.Write("A B");
  Paint();
  EXPECT_EQ(terminal_->Text(25), host_->Text(25, 1, 4) + "A B" + host_->Text(25, 8));
  EXPECT_EQ(terminal_->Column(), 8);
}

TEST_F(ScreenMirrorTest, EveryCodeIsDrawnAsItsGlyphInItsColours) {
  Start(25, 80, 25, 1);
  // Clearing first makes all 25 rows the model's own, which the comparison at the end depends on.
  screen_.Write("\x0c");
  std::string codes;
  for (int code = 0; code < 256; ++code) {
    // Codes 11 and 12 would home the cursor and clear the screen, undoing what was written before
    // them.
    if (code != 11 && code != 12) codes += static_cast<char>(code);
  }
  screen_.Write(codes);
  screen_.SetAttribute(0x9E);
  screen_.Write("colour");
  Paint();
  for (int i = 0; i < 30; ++i) screen_.Write(codes.substr(i * 8, 8) + "\r");
  Paint();
  EXPECT_TRUE(terminal_->Faults().empty()) << terminal_->Faults().front();
  ExpectRowsMirrored(1, 25);
}

TEST_F(ScreenMirrorTest, RowTwentyFiveStaysWhileTheWindowScrolls) {
  Start(25, 80, 25, 1);
  screen_.Write("BOTTOM");
  Paint();
  for (int line = 1; line <= 40; ++line) {
    screen_.LineEnd();
    screen_.Write("line " + std::to_string(line));
    if (line % 3 == 0) Paint();
  }
  Paint();
  EXPECT_EQ(terminal_->Text(25), "BOTTOM" + host_->Text(25, 7));
  ExpectRowsMirrored(1, 24);
  EXPECT_EQ(terminal_->Text(24, 1, 7), "line 40");
}

TEST_F(ScreenMirrorTest, WrapPendingCursorStandsAfterColumnEighty) {
  Start(25, 80, 24, 1);
  screen_.Write(std::string(80, 'w'));
  Paint();
  EXPECT_EQ(terminal_->Row(), 24);
  // The model reports column 0 while a wrap is pending; the terminal's cursor has to stand on the
  // last cell written.
  EXPECT_EQ(terminal_->Column(), 80);
  screen_.Write("x");
  Paint();
  ExpectRowsMirrored(23, 24);
  EXPECT_EQ(terminal_->Column(), 2);
}

TEST_F(ScreenMirrorTest, TheNextOutputAfterAWrapPendingCursorBeginsOnTheNextLine) {
  for (const bool painted_between : {false, true}) {
    SCOPED_TRACE(painted_between ? "painted between" : "one paint");
    screen_ = ScreenModel();
    Start(25, 80, 24, 1);
    screen_.Write(std::string(79, 'w'));
    if (painted_between) Paint();
    screen_.Write("v");
    Paint();
    Paint();                   // nothing changed: the terminal is still waiting to wrap
    terminal_->Feed("AFTER");  // what the shell writes next
    // The first letter of AFTER makes the terminal wrap by itself, which scrolls the full row from
    // 24 up to 23.
    EXPECT_EQ(terminal_->Text(23), std::string(79, 'w') + "v");
    EXPECT_EQ(terminal_->Text(24, 1, 5), "AFTER");
  }
}

TEST_F(ScreenMirrorTest, AWayOutAfterAFullRowLeavesTheShellAtTheNextLinesStart) {
  struct Case {
    const char* name;
    int rows;
    int columns;
  };
  const Case cases[] = {
      {.name = "as wide as the screen", .rows = 25, .columns = 80},
      {.name = "wider than the screen", .rows = 30, .columns = 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_ = ScreenModel();
    // With 25 rows this is model row 24; with 30 rows, top_ is 5 and terminal row 29 is model row
    // 25.
    Start(c.rows, c.columns, c.rows - 1, 1);  // on the window's last row
    screen_.Write(std::string(79, 'w') + "v");
    Paint();
    // What the way back writes: the region reset, the cursor placed, then the bytes the
    // mirror made for it; then the shell's output.
    std::string out = "\x1b[r";
    char cursor[kCursorPositionLength];
    // Resetting the scroll region sends the cursor home, so the position has to come after it.
    out.append(cursor, FormatCursorPosition(cursor, mirror_->CursorTerminalRow(),
                                            mirror_->CursorTerminalColumn()));
    // Placing the cursor cancels a pending wrap. Without these bytes AFTER would land on the full
    // row instead of below it.
    mirror_->AppendWrapPendingCell(out);
    terminal_->Feed(out + "AFTER");
    EXPECT_EQ(terminal_->Text(c.rows - 1),
              std::string(79, 'w') + "v" + host_->Text(c.rows - 1, 81));
    EXPECT_EQ(terminal_->Text(c.rows, 1, 5), "AFTER");
    EXPECT_EQ(terminal_->Row(), c.rows);
    EXPECT_EQ(terminal_->Column(), 6);
    EXPECT_TRUE(terminal_->Faults().empty());
  }
}

TEST_F(ScreenMirrorTest, OnlyTheCellsTheRunWritesOverTheHostsAreDrawn) {
  Start(25, 80, 1, 17);
  // Home, two blanks and X; then cursor right over two cells and Y.
  screen_.Write("\x0b  X\x1c\x1cY");
  Paint();
  // X stands in column 3, the two moves pass columns 4 and 5, and Y lands in column 6.
  EXPECT_EQ(terminal_->Text(1), "  X" + host_->Text(1, 4, 5) + "Y" + host_->Text(1, 7));
}

TEST_F(ScreenMirrorTest, BellRingsTheTerminalOnce) {
  Start(25, 80, 25, 1);
  screen_.Write("\a");
  Paint();
  EXPECT_EQ(terminal_->Bells(), 1);
  // Painting leaves the flag set; the first TakeBell clears it.
  EXPECT_TRUE(mirror_->TakeBell());
  EXPECT_FALSE(mirror_->TakeBell());
  EXPECT_EQ(terminal_->Text(25), host_->Text(25));
}

}  // namespace
}  // namespace qbconv
