// The full-screen display form, on a terminal of at least 80 x 25: a block of 25 terminal rows
// kept equal to the screen model with control sequences, writing only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/screen_model.h"
#include "services/terminal_display.h"

namespace qbconv {

// Keeps a block of 25 terminal rows equal to the screen model, writing only what changed.
// Cells the run has not written keep what the terminal showed before.
class ScreenMirror : public TerminalDisplay {
 public:
  // Model row 1 is terminal row `top_row` of a terminal `terminal_columns` wide; every cell
  // shows the host's content until the run writes it.
  ScreenMirror(const ScreenModel& screen, DisplayRoom& room, int top_row,
               int terminal_columns = ScreenModel::kColumns);

  // The sequence that sets the scrolling region to the model's 24-row window.
  std::string Start() const;
  // Appends what brings the terminal up to the model, the cursor put at the model's cursor
  // (a wrap-pending cursor left waiting after column 80, as the model's is).
  void Paint(std::string& out) override;
  // The terminal has just been cleared in its default colours with nothing else known of
  // it: the next paint draws every cell that is not such a blank.
  void DrawnAfresh(int terminal_columns, int terminal_rows) override;
  // Appends the cursor's position, and with a wrap-pending cursor what AppendWrapPendingCell
  // appends.
  void AppendWayOut(std::string& out) const override;
  // The terminal row and column where the model's cursor is shown (column 80 while a wrap
  // is pending).
  int CursorTerminalRow() const;
  int CursorTerminalColumn() const;
  // With a wrap-pending cursor, appends the bytes that draw the cell at column 80 again in its
  // attribute, leaving the terminal waiting to wrap, and on a terminal wider than 80 columns,
  // which would not wrap there, a line end after it; nothing otherwise.
  void AppendWrapPendingCell(std::string& out) const;

 private:
  // What a terminal cell is known to show; unknown for the host's content.
  struct ShownCell {
    Cell cell;
    bool known = false;   // the terminal shows `cell`
    bool stored = false;  // the run has stored a character in the cell since it was shown
  };

  int top_row_;           // the terminal row of model row 1
  int terminal_columns_;  // the terminal's width
  std::array<std::array<ShownCell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  int attribute_ = -1;        // the attribute in force on the terminal, -1 when not known
  int cursor_row_ = 0;        // where the terminal's cursor stands (model rows), 0 when not known
  int cursor_column_ = 0;     // 0 also after column 80, where a wrap may be pending
  int pending_wrap_row_ = 0;  // the row whose column 80 was the last thing drawn, else 0

  // True when the cell at `row`, `column` must be written to match the model.
  bool NeedsDrawing(int row, int column) const;
  // Appends the model's cell at `row`, `column` in its attribute.
  void DrawCell(std::string& out, int row, int column);
  // Appends a cursor movement to model `row`, `column` unless the cursor already stands there.
  void MoveTo(std::string& out, int row, int column);
  // Appends the attribute sequence unless `attribute` is already in force.
  void UseAttribute(std::string& out, uint8_t attribute);

  // Notes that the cell must be drawn, even where it shows the host's content.
  void CellStored(int row, int column) override;
  // Scrolls the terminal's window rows the same way.
  void Scrolled() override;
  // Blanks the 25 rows on the terminal.
  void Cleared() override;
};

}  // namespace qbconv
