// The screen model shown on a terminal with ECMA-48 / VT100 control sequences: in full (the
// screen mirror, on a terminal of at least 80 x 25) or as lines (the line mirror, on a smaller
// one). Both only make the bytes; the console device sends them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/screen_model.h"

namespace qbconv {

// The longest cursor position sequence: ESC [ row ; column H with two ten-digit numbers.
inline constexpr size_t kCursorPositionLength = 25;

// Writes the sequence that puts the cursor on terminal `row`, `column` (both from 1) into
// `buffer`, which holds kCursorPositionLength bytes, and returns its length. Allocates
// nothing, so that a signal handler can use it.
size_t FormatCursorPosition(char* buffer, int row, int column);

// Appends the SGR sequence that shows PC attribute `attribute`: 7 in the terminal's own
// default colours, any other one in the 16 PC colours (and blink).
void AppendAttribute(std::string& out, uint8_t attribute);

// Room a mirror takes for its events when it is made, so that drawing the run's dialogue
// later asks the host for no memory.
inline constexpr size_t kMirrorEventBytes = 4096;
// The most bytes that what a way out writes of the cursor's row takes (a whole row of 80
// cells in changing colours, and the moves that place the cursor in it).
inline constexpr size_t kWayOutBytes = 2048;

// Keeps a block of 25 terminal rows equal to the screen model, writing only what changed.
// Cells the run has not written keep what the terminal showed before.
class ScreenMirror : public ScreenObserver {
 public:
  // Model row 1 is terminal row `top_row` of a terminal `terminal_columns` wide; every cell
  // shows the host's content until the run writes it.
  ScreenMirror(const ScreenModel& screen, int top_row,
               int terminal_columns = ScreenModel::kColumns);

  // The sequence that sets the scrolling region to the model's 24-row window.
  std::string Start() const;
  // Appends what brings the terminal up to the model, the cursor put at the model's cursor
  // (a wrap-pending cursor left waiting after column 80, as the model's is).
  void Paint(std::string& out);
  // True (once) when code 7 was written since the last call.
  bool TakeBell();
  // The terminal row and column where the model's cursor is shown (column 80 while a wrap
  // is pending).
  int CursorTerminalRow() const;
  int CursorTerminalColumn() const;
  // With a wrap-pending cursor, appends the bytes that draw the cell at column 80 again in its
  // attribute, leaving the terminal waiting to wrap, and on a terminal wider than 80 columns,
  // which would not wrap there, a line end after it; nothing otherwise. At most kWayOutBytes.
  void AppendWrapPendingCell(std::string& out) const;
  // The terminal has just been cleared in its default colours with nothing else known of
  // it: the next paint draws every cell that is not such a blank.
  void AssumeCleared();

 private:
  // What a terminal cell is known to show; unknown for the host's content.
  struct ShownCell {
    Cell cell;
    bool known = false;   // the terminal shows `cell`
    bool stored = false;  // the run has stored a character in the cell since it was shown
  };

  const ScreenModel& screen_;  // the model mirrored
  int top_row_;                // the terminal row of model row 1
  int terminal_columns_;       // the terminal's width
  std::array<std::array<ShownCell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  std::string events_;        // scrolls, clears and bells made since the last paint
  int attribute_ = -1;        // the attribute in force on the terminal, -1 when not known
  int cursor_row_ = 0;        // where the terminal's cursor stands (model rows), 0 when not known
  int cursor_column_ = 0;     // 0 also after column 80, where a wrap may be pending
  int pending_wrap_row_ = 0;  // the row whose column 80 was the last thing drawn, else 0
  bool bell_ = false;         // code 7 written since TakeBell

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
  // Rings the terminal's bell.
  void Bell() override;
};

// For terminals smaller than 80 x 25: the screen's rows become lines that the terminal
// scrolls itself. The row under the cursor is the live line, redrawn on each change and
// scrolled sideways when it is wider than the terminal, so that the line editor's echo shows.
// A row the cursor leaves is written out whole, wrapping on the terminal, and the live line
// moves on below it. A row the cursor comes back to (Backspace over a row's start) is shown
// again where it stands, as long as it is still on the terminal.
class LineMirror : public ScreenObserver {
 public:
  // Lines are at most `terminal_columns` wide on a terminal of `terminal_rows`; the run starts
  // at `start_column` of model row 25, and the cells left of it belong to the host until
  // written.
  LineMirror(const ScreenModel& screen, int terminal_columns, int terminal_rows, int start_column);

  // Appends what brings the live line up to the model's cursor row.
  void Paint(std::string& out);
  // The terminal's lines are no longer known (a resize to `terminal_columns` x
  // `terminal_rows`, or a stop): the next paint writes the live line afresh where the
  // terminal's cursor stands.
  void Restart(int terminal_columns, int terminal_rows);
  // True (once) when code 7 was written since the last call.
  bool TakeBell();
  // Appends what a way out leaves on the terminal after the last paint: the live row written
  // whole from column 1 of its line, wrapping, with the cursor where the model's cursor is in
  // it, left waiting to wrap when that is past the terminal's last column; when the model's
  // cursor waits to wrap after column 80 and the terminal would not, at the start of the next
  // line. At most kWayOutBytes.
  void AppendWayOut(std::string& out) const;

 private:
  // A finished row shown on the terminal right above the live line.
  struct ShownRow {
    int row;     // the model row
    int height;  // how many terminal lines it takes
  };

  const ScreenModel& screen_;  // the model shown
  int terminal_columns_;       // the terminal's width
  int terminal_rows_;          // the terminal's height
  int guarded_columns_;        // cells of row 25 left of the start that are still the host's
  std::string events_;         // finished rows and bells since the last paint
  // Finished rows above the live line, the lowest last: at most one per window row, so the
  // room taken when the mirror is made is enough for the run.
  std::vector<ShownRow> above_;
  int live_row_ = 0;   // the model row on the live line, 0 for a fresh line
  std::string shown_;  // the last bytes painted for the live line
  std::string line_;   // the live line being painted, kept for its room
  bool bell_ = false;  // code 7 written since TakeBell

  // Appends cells `first` to `last` of `row` as glyphs in their attributes.
  void AppendCells(std::string& out, int row, int first, int last) const;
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
  // Rings the terminal's bell.
  void Bell() override;
};

// For terminals that take no control sequences: the dialogue as plain lines, with no ESC
// byte. A row is written as a line when the cursor leaves it, and the row under the cursor up
// to the cursor before a key is awaited, so that the prompt shows; what is typed the terminal
// echoes itself, unless its echo is off, when the typed characters are written as they come
// and a step back is a backspace.
class PlainLines : public ScreenObserver {
 public:
  // `terminal_echoes`: the terminal shows typed keys and Enter's line end itself.
  PlainLines(const ScreenModel& screen, bool terminal_echoes);

  // Appends the rows finished and the bells rung since the last call.
  void Paint(std::string& out);
  // Appends what shows the row under the cursor up to the cursor before a key is awaited.
  void BeforeKeyWait(std::string& out);
  // The typed line has ended with Enter; `echoed`: the terminal's echo of it has already
  // moved on to a new line.
  void LineEntered(bool echoed);
  // Appends the row under the cursor up to the cursor, for the end of the run.
  void Finish(std::string& out);
  // True (once) when code 7 was written since the last call.
  bool TakeBell();

 private:
  const ScreenModel& screen_;  // the model shown
  bool terminal_echoes_;       // the terminal echoes typed keys
  std::string events_;         // finished rows and bells since the last paint
  int shown_ = 0;              // cells of the cursor's row already on the terminal
  bool typing_ = false;        // keys are being typed: the terminal's echo shows the line
  bool entered_ = false;       // Enter ended the typed line; its row is left next
  bool enter_echoed_ = false;  // the terminal's echo of Enter began a new line
  bool bell_ = false;          // code 7 written since TakeBell

  // Appends cells `first` to `last` of `row` as glyphs.
  void AppendCells(std::string& out, int row, int first, int last) const;

  // Writes the rest of the row and a line end, unless the terminal's echo has shown it.
  void RowLeft(int row) override;
  // A cleared screen starts a new line.
  void Cleared() override;
  // Rings the terminal's bell.
  void Bell() override;
};

}  // namespace qbconv
