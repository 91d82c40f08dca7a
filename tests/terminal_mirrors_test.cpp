/*
 * Checks the bytes that ScreenMirror and LineMirror produce by feeding them to an in-memory
 * terminal and comparing its cells, cursor, bells and faults with what a user should see. The path
 * is the same in both forms: text written to a ScreenModel reaches the mirror through its
 * observer, Paint turns the changes into bytes, and TestTerminal::Feed interprets them. The model
 * must therefore have its observer set before the text under test is written. ScreenMirrorTest
 * compares with a copy of the terminal taken before the first byte, which shows which cells stayed
 * untouched. The line mode tests use a terminal too small for the model's 25 rows and look mostly
 * at its lowest rows.
 */
#include "services/terminal_mirrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "services/code_page_437.h"

namespace qbconv {
namespace {

// A small terminal emulator that understands exactly the sequences the console may send and
// notes anything else, so a stray control byte or an unknown sequence fails the test.
class TestTerminal {
 public:
  // The scrolling region starts as the whole terminal, rows 1 to `rows`, until an 'r' sequence
  // narrows it. Cells start as blanks under the plain attribute.
  TestTerminal(int rows, int columns)
      : rows_(rows),
        columns_(columns),
        glyphs_(rows, std::vector<std::string>(columns, " ")),
        attributes_(rows, std::vector<std::string>(columns, "\x1b[0m")),
        bottom_(rows) {}

  // Fills every row with a letter of its own, standing for what the shell left.
  void FillWithHostText() {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        // Neighbouring rows get different letters, so a shift by a row or two shows up in a
        // comparison. The letters repeat after 26 rows: row 1 and row 27 both hold 'b'.
        glyphs_[row - 1][column - 1] = std::string(1, static_cast<char>('a' + row % 26));
      }
    }
  }
  void SetCursor(int row, int column) {
    // The cursor is set directly, and a pending wrap is left as it is, so this belongs before the
    // first Feed.
    row_ = row;
    column_ = column;
  }

  void Feed(std::string_view bytes) {
    // No state of a half-read sequence or glyph is kept between calls, so one Feed must hold whole
    // sequences and whole UTF-8 characters.
    for (size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = ControlSequence(bytes, i);
      } else if (byte == '\n') {
        LineFeed();
        ++i;
      } else if (byte == '\r') {
        column_ = 1;
        // A carriage return gives up the pending wrap: the next glyph lands in column 1 of the
        // same row, not of the next one.
        wrap_pending_ = false;
        ++i;
      } else if (byte == '\a') {
        ++bells_;
        ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        faults_.push_back("control byte " + std::to_string(byte));
        ++i;
      } else {
        // The lead byte tells how long the UTF-8 character is, and the whole character fills one
        // cell. U+263A, for instance, is E2 98 BA: 0xE2 lies below 0xF0, so three bytes are taken.
        const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        Print(std::string(bytes.substr(i, length)));
        i += length;
      }
    }
  }

  // Columns `first` to `last` of `row` as one string of glyphs.
  std::string Text(int row, int first = 1, int last = 0) const {
    // A `last` of 0 stands for the terminal's width. When `first` lies beyond `last` the result is
    // empty, which callers use for the part right of column 80 on a terminal of exactly 80
    // columns.
    if (last == 0) last = columns_;
    std::string text;
    for (int column = first; column <= last; ++column) text += glyphs_[row - 1][column - 1];
    return text;
  }
  const std::string& Glyph(int row, int column) const { return glyphs_[row - 1][column - 1]; }
  const std::string& AttributeAt(int row, int column) const {
    return attributes_[row - 1][column - 1];
  }
  int Row() const { return row_; }
  int Column() const { return column_; }
  int Bells() const { return bells_; }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  int rows_;
  int columns_;
  std::vector<std::vector<std::string>> glyphs_;
  std::vector<std::vector<std::string>> attributes_;
  // The latest 'm' sequence is kept as raw text, not decoded. That describes a cell fully as long
  // as every such sequence starts with a reset (0), as the ones expected in AppendAttributeTest
  // do.
  std::string attribute_ = "\x1b[0m";
  int row_ = 1;
  int column_ = 1;
  // Set after a glyph was printed in the last column: the cursor still stands on that column, and
  // the move to the next line waits for the next glyph.
  bool wrap_pending_ = false;
  int top_ = 1;
  int bottom_;
  int bells_ = 0;
  std::vector<std::string> faults_;

  // Interprets the sequence whose escape byte is at `start` and returns the index at which Feed
  // goes on.
  size_t ControlSequence(std::string_view bytes, size_t start) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
      faults_.push_back("escape without [");
      // Only the escape byte is skipped, so the byte after it is read as ordinary input.
      return start + 1;
    }
    size_t end = start + 2;
    while (end < bytes.size() &&
           (bytes[end] == ';' || bytes[end] == '?' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
      ++end;
    }
    if (end >= bytes.size()) {
      faults_.push_back("unfinished sequence");
      return end;
    }
    const std::string parameters(bytes.substr(start + 2, end - start - 2));
    const std::vector<int> numbers = Numbers(parameters);
    // A missing or zero parameter takes the fallback. "\x1b[r" gives {0}, hence a region from row
    // 1 to the last row; "\x1b[;5H" gives {0, 5}, hence row 1, column 5.
    auto number = [&](size_t index, int fallback) {
      return index < numbers.size() && numbers[index] > 0 ? numbers[index] : fallback;
    };
    // Every sequence that gets this far cancels a pending wrap, even one that only sets colours. A
    // mirror that sends anything of the kind after filling the last column loses the wrap, and the
    // tests of the next output then fail.
    wrap_pending_ = false;
    switch (bytes[end]) {
      case 'H':
        row_ = number(0, 1);
        column_ = number(1, 1);
        break;
      case 'r':
        top_ = number(0, 1);
        bottom_ = number(1, rows_);
        // Setting the region also homes the cursor, so whoever sends it has to place the cursor
        // again afterwards.
        row_ = 1;
        column_ = 1;
        break;
      case 'X':
        // The cursor stays where it is and the erasing stops at the right edge, without going on
        // to the next row.
        for (int i = 0; i < number(0, 1) && column_ + i <= columns_; ++i) Erase(row_, column_ + i);
        break;
      case 'K':
        for (int column = column_; column <= columns_; ++column) Erase(row_, column);
        break;
      case 'C':
        column_ = std::min(columns_, column_ + number(0, 1));
        break;
      case 'A':
        row_ = std::max(1, row_ - number(0, 1));
        break;
      case 'J':
        for (int column = column_; column <= columns_; ++column) Erase(row_, column);
        for (int row = row_ + 1; row <= rows_; ++row) {
          for (int column = 1; column <= columns_; ++column) Erase(row, column);
        }
        break;
      case 'm':
        attribute_ = std::string(bytes.substr(start, end + 1 - start));
        break;
      default:
        // Showing the cursor is the one private sequence accepted; hiding it would be noted as the
        // fault "sequence ?25l".
        if (parameters != "?25" || bytes[end] != 'h') {
          faults_.push_back("sequence " + parameters + bytes[end]);
        }
    }
    return end + 1;
  }

  static std::vector<int> Numbers(const std::string& parameters) {
    // There is at least one number, and each semicolon opens another that starts at 0: "" gives
    // {0} and "24;80" gives {24, 80}. A '?' is passed over, so "?25" gives {25}.
    std::vector<int> numbers{0};
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  void Erase(int row, int column) {
    glyphs_[row - 1][column - 1] = " ";
    // An erased cell takes the attribute now in force, so a mirror has to choose the colours
    // before it erases, or the attribute comparison fails.
    attributes_[row - 1][column - 1] = attribute_;
  }

  void LineFeed() {
    wrap_pending_ = false;
    // Only the region's bottom row scrolls. Elsewhere the cursor moves down and stops at the
    // terminal's last row: with the region at rows 1 to 24 of 25, a line feed on row 25 changes
    // nothing. The column is kept in every case.
    if (row_ != bottom_) {
      if (row_ < rows_) ++row_;
      return;
    }
    // `row` counts from 1 and the vectors from 0, so glyphs_[row] is the row below. Rows outside
    // top_ to bottom_ are not touched.
    for (int row = top_; row < bottom_; ++row) {
      glyphs_[row - 1] = glyphs_[row];
      attributes_[row - 1] = attributes_[row];
    }
    for (int column = 1; column <= columns_; ++column) Erase(bottom_, column);
  }

  void Print(const std::string& glyph) {
    // The wrap put off by the previous glyph happens now. If that row is the region's bottom one,
    // LineFeed scrolls it up before the new glyph is stored.
    if (wrap_pending_) {
      column_ = 1;
      LineFeed();
    }
    glyphs_[row_ - 1][column_ - 1] = glyph;
    attributes_[row_ - 1][column_ - 1] = attribute_;
    if (column_ < columns_) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }
};

std::string Glyphs(std::string_view codes) {
  return Cp437ToUtf8(codes);
}

std::string AttributeSequence(uint8_t attribute) {
  std::string out;
  AppendAttribute(out, attribute);
  return out;
}

TEST(AppendAttributeTest, ShowsSevenInDefaultColoursAndOthersAsPcColours) {
  struct Case {
    uint8_t attribute;
    const char* expected;
  };
  // Bit 7 is blinking, bits 4 to 6 the background and bits 0 to 3 the foreground. 0x8E gives 5,
  // then 93 for bright yellow, then 40 for black. PC and ANSI colours have red and blue swapped,
  // so 0x01 is 34 and 0x04 is 31. Colour 7 on black names no colours at all, with or without
  // blinking.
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

// A model mirrored onto a test terminal whose cells hold the host's text.
class ScreenMirrorTest : public ::testing::Test {
 protected:
  void Start(int rows, int columns, int cursor_row, int cursor_column) {
    terminal_.emplace(rows, columns);
    terminal_->FillWithHostText();
    // The copy must be taken before the mirror's first bytes are fed, since the tests treat it as
    // the untouched terminal.
    host_.emplace(*terminal_);
    // The model's 25 rows are laid so that the cursor row falls inside them, as far down as
    // possible. Cursor row 40 gives top_ 16 and model row 25; cursor row 4 gives top_ 1 and model
    // row 4.
    top_ = std::max(1, cursor_row - ScreenModel::kRows + 1);
    screen_.SetCursor(cursor_row - top_ + 1, cursor_column);
    mirror_.emplace(screen_, top_, columns);
    screen_.SetObserver(&*mirror_);
    // The emulator's own cursor is still at row 1, column 1 here, so a right position later on can
    // only come from the mirror's bytes.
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
    for (int row = first; row <= last; ++row) {
      SCOPED_TRACE("model row " + std::to_string(row));
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        const Cell& cell = screen_.At(row, column);
        // The assertion leaves this helper at the first differing cell, so one shifted row does
        // not report up to 2000 cells. The calling test goes on.
        ASSERT_EQ(terminal_->Glyph(top_ + row - 1, column), Glyphs(std::string(1, cell.code)))
            << "column " << column;
        ASSERT_EQ(terminal_->AttributeAt(top_ + row - 1, column), AttributeSequence(cell.attribute))
            << "column " << column;
      }
    }
  }

  ScreenModel screen_;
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
    // Start replaces the terminal and the mirror but keeps the model, so the text of the previous
    // size has to be dropped first.
    screen_ = ScreenModel();
    Start(c.rows, c.columns, c.rows, 1);
    screen_.LineEnd();
    screen_.LineEnd();
    screen_.Write(kPrompt);
    Paint();
    EXPECT_TRUE(terminal_->Faults().empty());
    for (int row = 1; row < top_; ++row) EXPECT_EQ(terminal_->Text(row), host_->Text(row));
    for (int row = 1; row <= 22; ++row) {
      // Two line ends moved the window's upper 24 rows up by two. On 100x40 top_ is 16, so
      // terminal row 16 now shows what the host had on row 18, while row 40 stays, as checked
      // below.
      EXPECT_EQ(terminal_->Text(top_ + row - 1, 1, 80), host_->Text(top_ + row + 1, 1, 80));
    }
    EXPECT_EQ(terminal_->Text(top_ + 22, 1, 80), std::string(80, ' '));
    EXPECT_EQ(terminal_->Text(top_ + 23, 1, 80), kPrompt + std::string(80 - kPrompt.size(), ' '));
    EXPECT_EQ(terminal_->Text(c.rows), host_->Text(c.rows));
    EXPECT_EQ(terminal_->Row(), c.rows - 1);
    // The prompt has 32 characters, its trailing blank included, so the cursor stands in column
    // 33.
    EXPECT_EQ(terminal_->Column(), static_cast<int>(kPrompt.size()) + 1);
  }
}

TEST_F(ScreenMirrorTest, StartHighUpInALargeTerminalTouchesOnlyWrittenCells) {
  Start(40, 100, 4, 1);
  screen_.LineEnd();
  screen_.LineEnd();
  screen_.Write(kPrompt);
  Paint();
  for (int row = 1; row <= 40; ++row) {
    // Two line ends from row 4 lead to row 6 without reaching the window's bottom, so nothing
    // scrolls and row 6 is the one row that differs.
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
  screen_.Write("\x0c");
  std::string codes;
  for (int code = 0; code < 256; ++code) {
    // Codes 11 and 12 move the cursor home and clear the screen, which would wipe out or overwrite
    // what the other codes left. The remaining control codes stay in and act as they do in the
    // model.
    if (code != 11 && code != 12) codes += static_cast<char>(code);
  }
  screen_.Write(codes);
  screen_.SetAttribute(0x9E);
  screen_.Write("colour");
  Paint();
  // Thirty lines of eight codes cover the first 240 codes in the new colours and are more than the
  // window holds, so coloured rows scroll too.
  for (int i = 0; i < 30; ++i) screen_.Write(codes.substr(i * 8, 8) + "\r");
  Paint();
  // front() is safe to write here because googletest evaluates the streamed message only when the
  // expectation has failed, and then the list is not empty.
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
  // Eighty glyphs leave the emulator's cursor on column 80 with the wrap pending. The "x" then
  // scrolls the full row to row 23 and lands in column 1 of row 24, hence column 2 at the end.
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
    // The last cell gets a letter of its own, so that a lost or doubled glyph in column 80 would
    // show. In the second round it is painted alone, after the other 79.
    screen_.Write("v");
    Paint();
    Paint();                   // nothing changed: the terminal is still waiting to wrap
    terminal_->Feed("AFTER");  // what the shell writes next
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
    // With 25 rows this is model row 24 and top_ 1. With 30 rows, top_ is 5 and terminal row 29 is
    // model row 25. Either way one terminal row lies below for the shell's output.
    Start(c.rows, c.columns, c.rows - 1, 1);  // on the window's last row
    screen_.Write(std::string(79, 'w') + "v");
    Paint();
    // What the way back writes: the region reset, the cursor placed, then the bytes the
    // mirror made for it; then the shell's output.
    std::string out = "\x1b[r";
    char cursor[kCursorPositionLength];
    out.append(cursor, FormatCursorPosition(cursor, mirror_->CursorTerminalRow(),
                                            mirror_->CursorTerminalColumn()));
    // Resetting the region and placing the cursor both cancelled the pending wrap, so these bytes
    // must bring about the move to the next line again. On 100 columns column 80 is not the last,
    // and the terminal would not wrap there by itself.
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
  // X stands in column 3 and Y in column 6. Columns 4 and 5 were stepped over, not written, so the
  // host's letters remain there.
  EXPECT_EQ(terminal_->Text(1), "  X" + host_->Text(1, 4, 5) + "Y" + host_->Text(1, 7));
}

TEST_F(ScreenMirrorTest, BellRingsTheTerminalOnce) {
  Start(25, 80, 25, 1);
  screen_.Write("\a");
  Paint();
  EXPECT_EQ(terminal_->Bells(), 1);
  // Painting rings the terminal but leaves the flag set; it is taking the flag that clears it.
  EXPECT_TRUE(mirror_->TakeBell());
  EXPECT_FALSE(mirror_->TakeBell());
  EXPECT_EQ(terminal_->Text(25), host_->Text(25));
}

// A model shown in line mode on a terminal 40 columns wide.
class LineMirrorTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 10;

  LineMirrorTest() : terminal_(kHeight, kWidth), mirror_(screen_, kWidth, kHeight, 1) {
    // The model starts on its row 25 and the terminal on its row 10. Line mode ties the current
    // row to the terminal's current line, not to a fixed row number.
    screen_.SetCursor(ScreenModel::kRows, 1);
    screen_.SetObserver(&mirror_);
    terminal_.SetCursor(kHeight, 1);
  }
  void Paint() {
    std::string out;
    mirror_.Paint(out);
    terminal_.Feed(out);
  }

  // The model is declared before the mirror because the mirror's constructor takes it, and members
  // are built in the order of declaration.
  ScreenModel screen_;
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
  // Left, blank, left is how one character is rubbed out. 41 characters remain, and substr(2)
  // again leaves 39 before the free last column.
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
  // 32 + 62 characters fill the prompt row's 80 cells and put 14 on the next row. The first 14
  // steps back empty that row, and the other six take the prompt row from 80 to 74 characters.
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
  // With the cursor at the row's start the view shifts back to cell 1, and the 40th column is
  // still kept blank.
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
  // "RC" belongs after `written` less `steps_back` cells, folded at the width. 70 - 25 = 45 falls
  // on the first line of 60; 50 - 10 = 40 fills a line of 40, so "RC" begins the second. A row of
  // 80 cells sends it to a new line even on 100 columns.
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
    LineMirror mirror(screen, c.width, kHeight, 1);
    screen.SetObserver(&mirror);
    screen.LineEnd();
    screen.Write(c.written);
    screen.Write(std::string(static_cast<size_t>(c.steps_back), '\x1d'));
    std::string out;
    mirror.Paint(out);
    mirror.AppendWayOut(out);
    terminal.Feed(out + "RC");
    // The live line ends up on the bottom row, so three expected lines are rows 8 to 10.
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
  LineMirror mirror(screen, kWidth, kHeight, 1);
  screen.SetObserver(&mirror);
  for (const std::string& step : steps) {
    // Each step gets a paint of its own, so the way a case splits its text decides which changes
    // the mirror sees together.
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
    // The padding counts bytes, so a line has to be ASCII and no longer than 40 characters.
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
  // The second clear blanked the row that held THREE, hence the empty line on row 9 between TWO
  // and NEW.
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
  // Some literals are split before "CD" because C and D are hexadecimal digits and would otherwise
  // become part of the \x1f escape. In the last case X is in model column 46 and the cursor in 47;
  // a shift of 7 puts them in columns 39 and 40.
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
  LineMirror mirror(screen, 40, 10, 4);
  screen.SetObserver(&mirror);
  std::string out;
  screen.Write("AB");
  mirror.Paint(out);
  terminal.Feed(out);
  // Row 10 was filled with 'a' + 10, so the three cells left of the start hold "kkk".
  const std::string host = std::string(3, static_cast<char>('a' + 10 % 26));
  EXPECT_EQ(terminal.Text(10, 1, 6), host + "AB ");
  screen.LineEnd();
  screen.Write("C");
  // The first paint's bytes have been fed already and must not go to the terminal a second time.
  out.clear();
  mirror.Paint(out);
  terminal.Feed(out);
  EXPECT_EQ(terminal.Text(9, 1, 6), host + "AB ");
  // The start column counts for the first line alone: the line after it begins in column 1.
  EXPECT_EQ(terminal.Text(10, 1, 2), "C ");
  EXPECT_TRUE(terminal.Faults().empty());
}

TEST(FormatCursorPositionTest, WritesTheRowAndColumnInDecimal) {
  struct Case {
    int row;
    int column;
    const char* expected;
  };
  // The last case is the longest for a 32-bit int: two numbers of ten digits and four other bytes
  // make 24, which the buffer has to hold.
  const Case cases[] = {
      {1, 1, "\x1b[1;1H"},
      {24, 80, "\x1b[24;80H"},
      {105, 9, "\x1b[105;9H"},
      {2147483647, 2147483647, "\x1b[2147483647;2147483647H"},
  };
  for (const Case& c : cases) {
    // The escape byte is skipped so that a failure message does not send a real control sequence
    // to the terminal showing it.
    SCOPED_TRACE(c.expected + 1);
    char buffer[kCursorPositionLength];
    const size_t length = FormatCursorPosition(buffer, c.row, c.column);
    // The text is taken by its returned length, so the test does not rely on a terminating zero in
    // the buffer.
    EXPECT_EQ(std::string(buffer, length), c.expected);
  }
}

}  // namespace
}  // namespace qbconv
