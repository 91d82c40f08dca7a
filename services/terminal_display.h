// How the screen model is shown on a terminal: one interface that each display form
// implements in a module of its own (screen_mirror, line_mirror, plain_lines). A form observes
// the model and makes the bytes; the console device sends them. The forms draw in room that
// the console device takes once (DisplayRoom), so that switching forms asks the host for no
// memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "services/screen_model.h"

namespace qbconv {

// Room a form takes for its events, so that drawing the run's dialogue asks for no memory.
inline constexpr size_t kMirrorEventBytes = 4096;
// The most bytes that what a way out writes of the cursor's row takes (a whole row of 80
// cells in changing colours, and the moves that place the cursor in it).
inline constexpr size_t kWayOutBytes = 2048;

// A finished row that line mode shows on the terminal right above the line being written.
struct ShownRow {
  int row;     // the model row
  int height;  // how many terminal lines it takes
};

// The room every display form draws in, lent to one form at a time.
struct DisplayRoom {
  std::string events;           // scrolls, clears, finished rows and bells since the last paint
  std::string line;             // line mode: the live line being painted
  std::string shown;            // line mode: the last bytes painted for the live line
  std::vector<ShownRow> above;  // line mode: finished rows above the live line, the lowest last

  // Takes the room for the whole run now.
  void Reserve();
};

// A form in which the screen model is shown on a terminal.
class TerminalDisplay : public ScreenObserver {
 public:
  // Appends what brings the terminal up to the model, the cursor put where the form shows the
  // model's cursor; the events since the last paint come first.
  virtual void Paint(std::string& out) = 0;
  // The terminal no longer shows what was painted (it was cleared, resized to
  // `terminal_columns` x `terminal_rows`, or the shell had it meanwhile): the next paint draws
  // the model afresh.
  virtual void DrawnAfresh(int terminal_columns, int terminal_rows) = 0;
  // Appends what a way out (the end of the run, a break, a stop, a fatal signal) writes after
  // the terminal is given back, so that the cursor stands where the model's cursor is and the
  // shell goes on without overwriting the run's last row. At most kWayOutBytes.
  virtual void AppendWayOut(std::string& out) const = 0;
  // True (once) when code 7 was written since the last call.
  bool TakeBell();

 protected:
  // Shows `screen`, drawing in `room`, which it clears.
  TerminalDisplay(const ScreenModel& screen, DisplayRoom& room);
  // Appends the events noted since the last paint, and forgets them.
  void TakeEvents(std::string& out);
  // Appends cells `first` to `last` of model row `row` as glyphs, each run of one attribute
  // after its attribute sequence, and the default attribute again after another one.
  void AppendCellsInColour(std::string& out, int row, int first, int last) const;

  const ScreenModel& screen_;  // the model shown
  DisplayRoom& room_;          // where the form draws

 private:
  bool bell_ = false;  // code 7 written since TakeBell

  // Rings the terminal's bell with the next paint.
  void Bell() final;
};

}  // namespace qbconv
