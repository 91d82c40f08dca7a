// The console front end for a real terminal: the screen model mirrored with ECMA-48 / VT100
// control sequences, keys read in raw mode. Used when standard input and standard output are
// both terminals.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "services/console.h"
#include "services/screen_model.h"
#include "services/terminal_keys.h"

namespace qbconv {

// Appends the SGR sequence that shows PC attribute `attribute`: 7 in the terminal's own
// default colours, any other one in the 16 PC colours (and blink).
void AppendAttribute(std::string& out, uint8_t attribute);

// Keeps a block of 25 terminal rows equal to the screen model, writing only what changed.
// Cells the run has not written keep what the terminal showed before.
class ScreenMirror : public ScreenObserver {
 public:
  // Model row 1 is terminal row `top_row`; the run starts at `start_row`, `start_column` of
  // the model, and the cells left of it on that row belong to the host until written.
  ScreenMirror(const ScreenModel& screen, int top_row, int start_row, int start_column);

  // The sequence that sets the scrolling region to the model's 24-row window.
  std::string Start() const;
  // Appends what brings the terminal up to the model, the cursor put at the model's cursor.
  void Paint(std::string& out);
  // True (once) when code 7 was written since the last call.
  bool TakeBell();
  // The terminal row and column where the model's cursor is shown.
  int CursorTerminalRow() const;
  int CursorTerminalColumn() const;

 private:
  // What a terminal cell is known to show; unknown for the host's content.
  struct ShownCell {
    Cell cell;
    bool known = false;
  };

  const ScreenModel& screen_;  // the model mirrored
  int top_row_;                // the terminal row of model row 1
  int guarded_row_;            // the start row, whose cells left of the start column are the host's
  int guarded_columns_;        // how many cells of the guarded row are the host's
  std::array<std::array<ShownCell, ScreenModel::kColumns>, ScreenModel::kRows> shown_{};
  std::string events_;     // scrolls, clears and bells made since the last paint
  int attribute_ = -1;     // the attribute in force on the terminal, -1 when not known
  int cursor_row_ = 0;     // where the terminal's cursor stands (model rows), 0 when not known
  int cursor_column_ = 0;  // 0 also after column 80, where a wrap may be pending
  bool bell_ = false;      // code 7 written since TakeBell

  // True when the cell at `row`, `column` must be written to match the model.
  bool NeedsDrawing(int row, int column) const;
  // Appends a cursor movement to model `row`, `column` unless the cursor already stands there.
  void MoveTo(std::string& out, int row, int column);
  // Appends the attribute sequence unless `attribute` is already in force.
  void UseAttribute(std::string& out, uint8_t attribute);

  // Scrolls the terminal's window rows the same way.
  void Scrolled() override;
  // Blanks the 25 rows on the terminal.
  void Cleared() override;
  // Rings the terminal's bell.
  void Bell() override;
};

// For terminals smaller than 80 x 25: the screen's rows become lines that the terminal
// scrolls itself. The row under the cursor is kept on the terminal's last line, redrawn on
// each change and scrolled sideways when it is wider than the terminal, so the line editor's
// echo shows; a row the cursor leaves is written out whole and the terminal moves on.
class LineMirror : public ScreenObserver {
 public:
  // Lines are at most `terminal_columns` wide.
  LineMirror(const ScreenModel& screen, int terminal_columns);

  // Appends what brings the terminal's current line up to the model's cursor row.
  void Paint(std::string& out);
  // True (once) when code 7 was written since the last call.
  bool TakeBell();

 private:
  const ScreenModel& screen_;  // the model shown
  int terminal_columns_;       // the terminal's width
  std::string events_;         // finished rows and bells since the last paint
  std::string shown_;          // the last bytes painted for the current line
  bool bell_ = false;          // code 7 written since TakeBell

  // Appends cells `first` to `last` of `row` as glyphs in their attributes.
  void AppendCells(std::string& out, int row, int first, int last) const;

  // Writes the row out whole and moves on to a new line.
  void RowLeft(int row) override;
  // Rings the terminal's bell.
  void Bell() override;
};

// The console on a terminal in raw mode.
class TerminalConsole : public ConsoleDevice {
 public:
  // Reads keys from `input_fd` and draws on `output_fd`; both must be the same terminal.
  explicit TerminalConsole(int input_fd = 0, int output_fd = 1);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Enters raw mode, reads the terminal's size and cursor and places the model there.
  void Open(ScreenModel& screen) override;
  // Sends what changed in one write; notes a break key typed meanwhile.
  void Show(const ScreenModel& screen) override;
  // The next key; nothing when a signal or the break key interrupted the wait.
  std::optional<Key> WaitKey() override;
  // Throws away typed keys, those the terminal still holds included.
  void DiscardKeys() override;
  // Waits until a quarter of a second has passed since the last bell.
  void WaitForTone() override;
  // Gives the terminal back as it was found, the cursor at the model's cursor.
  void Close(const ScreenModel& screen) override;

 private:
  int input_fd_;
  int output_fd_;
  ScreenModel* screen_ = nullptr;              // the model observed between Open and Close
  std::optional<ScreenMirror> screen_mirror_;  // on a terminal of at least 80 x 25
  std::optional<LineMirror> line_mirror_;      // on a smaller one
  TerminalKeyDecoder decoder_;
  std::deque<Key> keys_;  // keys read ahead of the line editor
  std::optional<std::chrono::steady_clock::time_point> last_bell_;

  // What a wait for input ended with.
  enum class InputWait { kBytes, kTimeout, kInterrupted };

  // Reads the cursor position, waiting a short while for the answer.
  std::optional<CursorReport> QueryCursor();
  // Reads what the terminal has sent into the decoder, waiting at most `timeout_ms` (-1:
  // until something comes). A terminal that has gone requests a break.
  InputWait ReadInput(int timeout_ms);
  // Turns the decoded bytes into keys; a break key requests a break instead.
  void CollectKeys(bool input_idle);
  // Sends `bytes` to the terminal.
  void Send(const std::string& bytes) const;
};

}  // namespace qbconv
