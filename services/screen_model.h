// The PC text screen: 80 x 25 cells with attributes, a cursor, and a 24-row window that
// scrolls above a 25th row that never does. The model decides everything that is shown;
// the console front ends only mirror it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qbconv {

// One character cell: the code shown as a glyph and its PC attribute.
struct Cell {
  uint8_t code = ' ';
  uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

// Told of the model's events that a front end cannot see in the cells alone.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // A character has been stored in the cell at `row`, `column`.
  virtual void CellStored(int /*row*/, int /*column*/) {}
  // The cursor leaves `row` by a line end or a wrap; the row still holds its cells.
  virtual void RowLeft(int /*row*/) {}
  // Rows 2 to 24 have moved up by one; row 24 is blank.
  virtual void Scrolled() {}
  // All 25 rows have been blanked (code 12).
  virtual void Cleared() {}
  // Code 7 was written: a short tone.
  virtual void Bell() {}
};

// The screen, its cursor and its current attribute.
class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kWindowRows = 24;

  ScreenModel();

  // Sends events to `observer` (nullptr for none).
  void SetObserver(ScreenObserver* observer) { observer_ = observer; }

  // Puts the cursor at `row`, `column` (1-based), leaving any wrap-pending state.
  void SetCursor(int row, int column);
  // The cursor's row, 1 to 25.
  int CursorRow() const { return row_; }
  // The cursor's column, 1 to 80, or 0 in the wrap-pending state.
  int CursorColumn() const { return column_; }
  // True after a character went into column 80 of row 24 or 25 as the last of its write.
  bool WrapPending() const { return column_ == 0; }
  // The row whose column 80 the wrap-pending cursor has just filled (24 or 25), else 0.
  int WrapRow() const { return WrapPending() ? wrap_row_ : 0; }
  // The row the cursor is shown on: the one a wrap-pending cursor has just filled, else the
  // cursor's row.
  int ShownCursorRow() const { return WrapPending() ? wrap_row_ : row_; }
  // How many cells of that row lie before the cursor: all 80 while a wrap is pending.
  int ColumnsBeforeCursor() const { return WrapPending() ? kColumns : column_ - 1; }

  // The attribute that written characters and blanked cells take.
  uint8_t Attribute() const { return attribute_; }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }

  // The cell at `row`, `column` (1-based).
  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  // Rightmost column of `row` written since the row was last blanked (0 for none).
  int WrittenExtent(int row) const { return extent_[row - 1]; }

  // Writes `chars` as one write at the cursor, control codes acting as on the PC.
  void Write(std::string_view chars);
  // Writes one line end as a write of one character.
  void LineEnd();

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells_;
  std::array<int, kRows> extent_{};
  int row_ = 1;
  int column_ = 1;
  int wrap_row_ = 0;  // the row a wrap-pending cursor came from
  uint8_t attribute_ = 7;
  ScreenObserver* observer_ = nullptr;

  // Moves rows 2 to 24 up by one and blanks row 24.
  void ScrollWindow();
  // Scrolls a wrap-pending cursor onto a fresh row 24, column 1.
  void ResolveWrapPending();
  // Moves the cursor to column 1 of the next row, scrolling below row 24.
  void DoLineEnd();
  // Stores `code` at the cursor and advances, wrapping or entering the wrap-pending state.
  void StoreCharacter(uint8_t code, bool more_follow);
  // Acts on `code` if it is a control code; false when it is stored as a glyph.
  bool ApplyControl(uint8_t code, bool more_follow);
  // Fills every cell of `row` with blanks in the current attribute; its extent becomes 0.
  void BlankRow(int row);
};

}  // namespace qbconv
