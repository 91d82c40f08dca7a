// The PC screen as a display that outlives one run, as the monitor outlives a program: it
// follows a run's screen model by its events, keeps the cells and the cursor when the run has
// ended, and hands the next run the cursor where the last one left it. A front end that draws
// cells itself (a page) draws the rows this display says have changed.
#pragma once

#include <array>
#include <cstdint>

#include "services/screen_model.h"

namespace qbconv {

// The cells shown, kept from one run to the next.
class ScreenDisplay : private ScreenObserver {
 public:
  // A blank screen in light grey on black, the cursor at row 1, column 1.
  ScreenDisplay();

  // Starts showing `screen` for a run: the model's cursor is put where the display's cursor
  // stands. A cursor that the last run left waiting to wrap is first moved on as the model
  // would have: the window scrolls and the cursor goes to row 24, column 1.
  void Follow(ScreenModel& screen);
  // Stops following the model, keeping its cells and its cursor for the next run.
  void Release();

  // The cell shown at `row`, `column` (1-based).
  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The row and column where the cursor is shown: on the last run's row, after its column 80
  // (shown on column 80) while a wrap is pending.
  int CursorRow() const;
  int CursorColumn() const;

  // How many times the window scrolled since the last call: a front end that keeps the rows
  // drawn moves them up by that many first (rows 1 to 24; row 25 stays), then draws the rows
  // marked as changed.
  int TakeScrolls();
  // Tells whether `row` changed since the last call for it, and forgets the change. Marks
  // move up with the window's rows, so that they hold after the scrolls are made.
  bool TakeRowChanged(int row);
  // How many tones (code 7) were written since the last call.
  int TakeTones();

 private:
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> cells_;
  std::array<bool, ScreenModel::kRows> changed_{};
  ScreenModel* screen_ = nullptr;  // the model followed during a run
  int cursor_row_ = 1;             // the cursor kept between runs
  int cursor_column_ = 1;
  int wrap_row_ = 0;  // the row whose column 80 the last run filled last, waiting to wrap
  int tones_ = 0;
  int scrolls_ = 0;

  // Moves rows 2 to 24 up by one and fills row 24 with blanks of `attribute`.
  void ScrollWindow(uint8_t attribute);

  void CellStored(int row, int column) override;
  void Scrolled() override;
  void Cleared() override;
  void Bell() override;
};

}  // namespace qbconv
