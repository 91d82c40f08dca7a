// The console front end for the Windows console: used when standard input and standard output
// are both the console. The screen model is drawn into the console's screen buffer cell by
// cell with its attributes (the PC's 16 colours are the console's own; attribute 7 is the
// console's own colours), the glyphs of code page 437 as their Unicode characters. The visible
// window decides: at least 80 x 25, the model is a block of 25 window rows; smaller, the rows
// become lines, as on a small terminal. A resize is followed at the next draw. Keys are the
// console's key events (console_keys); Ctrl+Break (and closing the window, logging off,
// shutting down) is the break (console_events). The console's modes, cursor and colours are
// given back on every way out (console_state).
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <deque>
#include <optional>
#include <thread>

#include "services/console.h"
#include "services/screen_model.h"

namespace qbconv {

// The console attribute that shows PC attribute `attribute`: 7 in the console's own
// `default_attribute`, any other in the PC colours (blink is not shown).
WORD ConsoleAttribute(uint8_t attribute, WORD default_attribute);

// Which cells of the model a window shows, chosen by the window's size and the cursor.
struct ConsoleLayout {
  bool block = false;  // a block of 80 x 25 cells; otherwise lines
  SHORT top = 0;       // the buffer row of model row 1 (block), or of the current line
  SHORT left = 0;      // the buffer column of model column 1
  SHORT width = 0;     // the window's width (lines)
};
// The layout for visible window `window` with the console's cursor at `cursor`: a block whose
// last row is the cursor's row (the window's top 25 rows when the cursor stands higher up),
// or lines when the window is narrower than 80 or lower than 25 rows.
ConsoleLayout ChooseLayout(const SMALL_RECT& window, COORD cursor);

// Plays the tone of code 7 and returns when it has ended.
using TonePlayer = void (*)();
// The tone of code 7 on the host's speaker: 800 Hz for 250 ms.
void PlaySpeakerTone();

// The console in its own input mode, drawn through the screen buffer API.
class ConsoleScreen : public ConsoleDevice, private ScreenObserver {
 public:
  // The longest the key wait goes without looking at the window's size, in milliseconds.
  static constexpr DWORD kWindowLookInterval = 250;

  // Reads keys from `input` and draws on `output` (both handles of the same console); code 7
  // plays its tone with `tone`.
  ConsoleScreen();
  ConsoleScreen(HANDLE input, HANDLE output, TonePlayer tone = PlaySpeakerTone);
  ~ConsoleScreen() override;
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Notes the console's modes, cursor and colours, takes the input mode and the control
  // events over, and places the model where the console's cursor stands.
  void Open(ScreenModel& screen) override;
  // Draws what changed; follows a resize of the window; puts the cursor at the model's.
  void Show(const ScreenModel& screen) override;
  // The next key; nothing when a break interrupted the wait. Follows a resize of the window
  // while it waits; a wait that fails requests a break.
  std::optional<Key> WaitKey() override;
  // Throws away the keys the console holds.
  void DiscardKeys() override;
  // Waits until the tone of code 7 has finished.
  void WaitForTone() override;
  // From here to the exit a break does nothing.
  void EndBegins() override;
  // Draws the rest, gives the console back as it was found, the cursor at the model's.
  void Close(const ScreenModel& screen) override;
  // True while a tone of code 7 plays.
  bool TonePlays() const { return tone_playing_; }

 private:
  HANDLE input_;
  HANDLE output_;
  ScreenModel* screen_ = nullptr;  // the model observed between Open and Close
  WORD default_attribute_ = 7;
  ConsoleLayout layout_;
  SMALL_RECT window_{};  // the visible window the layout was chosen for
  // Cells the model has stored since they were last drawn (block), by model row and column.
  std::array<std::array<bool, ScreenModel::kColumns>, ScreenModel::kRows> dirty_{};
  int start_row_ = 1;        // where the run began, in model rows and columns
  int start_column_ = 1;     // (cells left of it on the first line are the host's)
  bool first_line_ = true;   // lines: the current line is the one the run began on
  SHORT line_cursor_x_ = 0;  // lines: the buffer column of the cursor on the current line
  bool redraw_all_ = false;  // after a resize: everything the model holds is drawn again
  std::deque<Key> keys_;     // keys read ahead of the line editor
  TonePlayer play_tone_;
  std::optional<std::thread> tone_;        // the thread of the last tone, until it is joined
  std::atomic<bool> tone_playing_{false};  // its tone has not yet ended

  // Draws the stored cells that are not drawn yet (block).
  void DrawDirtyCells();
  // Draws model cells `first` to `last` of `row` on the console from `at` rightwards.
  void DrawCells(int row, int first, int last, COORD at) const;
  // Draws the row under the cursor on the current line (lines).
  void DrawCurrentLine();
  // Writes `row` out whole as a line and moves on to the next line (lines).
  void WriteLineOut(int row);
  // Picks the layout for the window as it is now; on a change after the start, clears the
  // window and draws the whole model again.
  void FollowWindow(bool at_start);
  // Puts the console's cursor where the model's stands.
  void PlaceCursor() const;
  // True when the visible window's size is no longer the one the layout was chosen for.
  bool WindowResized() const;

  void CellStored(int row, int column) override;
  void RowLeft(int row) override;
  void Scrolled() override;
  void Cleared() override;
  void Bell() override;
};

// True when standard input and standard output are both the console (neither redirected).
bool StandardStreamsAreTheConsole();

}  // namespace qbconv
