// Which cells of a long row a one-line view shows, so that the cursor stays in sight: the
// sideways shift of the row being typed, for every front end that shows the screen's rows as
// lines (the terminal's line mode, the Windows console's line form).
#pragma once

namespace qbconv {

// How a front end's line holds a row.
struct LineViewRules {
  int width;              // the line's columns, the host's left of `first_column` included
  int first_column;       // the row's first column the line shows, at the line's column
                          // `first_column` (where the run began on its first line; the
                          // columns left of it stay the host's), else 1
  bool last_column_free;  // the line's last column holds no cell, only the cursor, so that
                          // a terminal never wraps the line on its own
};

// The cells of a row shown on the line, and where the cursor stands on it.
struct LineView {
  int origin = 0;  // the line's columns left of the row's cells, the host's: 0-based
  int first = 1;   // the first column of the row shown, in the line's column `origin`
  int last = 0;    // the last column of the row shown; less than `first` when none is
  int cursor = 0;  // the cursor's column on the line, 0-based
  bool operator==(const LineView&) const = default;
};

// The view of a row whose `length` first cells are shown, the cursor before column
// `cursor_column` (81 after a full row): as much of the row's start as fits with the cursor
// in sight, shifted sideways as far as the cursor needs and no further. A line narrower than
// its first column leaves the row one column of room.
LineView ViewOfRow(int cursor_column, int length, const LineViewRules& rules);

}  // namespace qbconv
