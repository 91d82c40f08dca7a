// The line display form, for terminals smaller than 80 x 25: the screen's rows become lines
// that the terminal scrolls itself.
#pragma once

#include <string>

#include "services/screen_model.h"
#include "services/terminal_display.h"

namespace qbconv {

// The row under the cursor is the live line, redrawn on each change and scrolled sideways
// when it is wider than the terminal, so that the line editor's echo shows. A row the cursor
// leaves is written out whole, wrapping on the terminal, and the live line moves on below it.
// A row the cursor comes back to (Backspace over a row's start) is shown again where it
// stands, as long as it is still on the terminal.
class LineMirror : public TerminalDisplay {
 public:
  // Lines are at most `terminal_columns` wide on a terminal of `terminal_rows`; the run starts
  // at `start_column` of model row 25, and the cells left of it belong to the host until
  // written.
  LineMirror(const ScreenModel& screen, DisplayRoom& room, int terminal_columns, int terminal_rows,
             int start_column);

  // Appends what brings the live line up to the model's cursor row.
  void Paint(std::string& out) override;
  // The terminal's lines are no longer known (a resize to `terminal_columns` x
  // `terminal_rows`, or a stop): the next paint writes the live line afresh where the
  // terminal's cursor stands.
  void DrawnAfresh(int terminal_columns, int terminal_rows) override;
  // Appends what a way out leaves on the terminal after the last paint: the live row written
  // whole from column 1 of its line, wrapping, with the cursor where the model's cursor is in
  // it, left waiting to wrap when that is past the terminal's last column; when the model's
  // cursor waits to wrap after column 80 and the terminal would not, at the start of the next
  // line.
  void AppendWayOut(std::string& out) const override;

 private:
  int terminal_columns_;  // the terminal's width
  int terminal_rows_;     // the terminal's height
  int guarded_columns_;   // cells of row 25 left of the start that are still the host's
  int live_row_ = 0;      // the model row on the live line, 0 for a fresh line

  // Appends a fresh terminal line: cells `first` to `last` of `row` after a clear to the
  // line's end, stepping over the host's cells that row 25 still guards.
  void AppendLine(std::string& out, int row, int first, int last) const;
  // Appends `row` whole, wrapping on the terminal, and a line end; the row is then above.
  void FinishRow(std::string& out, int row);
  // Moves the live line up to where `row` is shown above it, erasing what is below; false
  // when `row` is no longer on the terminal.
  bool ReturnTo(std::string& out, int row);

  // Notes that the run has written over a cell of the host's.
  void CellStored(int row, int column) override;
  // Writes the row out whole and moves on to a new line.
  void RowLeft(int row) override;
  // Renumbers the rows above as the window's rows moved up.
  void Scrolled() override;
  // The rows above no longer show the model's rows.
  void Cleared() override;
};

}  // namespace qbconv
