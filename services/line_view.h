// Which cells of a long row a one-line view shows, so that the cursor stays in sight: the
// sideways shift of the row being typed, for every front end that shows the screen's rows as
// lines (the terminal's line mode, the Windows console's line form).
#pragma once

namespace qbconv {

// How a front end's line holds a row.
struct LineViewRules {
  int first_column;       // the row's first column the line can show (columns left of it
                          // belong to the host on the line where the run began)
  int width;              // the line's columns from there on
  bool last_column_free;  // the line's last column holds no cell, only the cursor, so that
                          // a terminal never wraps the line on its own
};

// The cells of a row shown on the line, and where the cursor stands on it.
struct LineView {
  int first;   // the first column of the row shown, in the line's first column
  int last;    // the last column of the row shown; first - 1 when none is
  int cursor;  // the cursor's place on the line, from 0 at `first`
  bool operator==(const LineView&) const = default;
};

// The view of a row whose `length` first cells are shown, the cursor in `cursor_column` (up to
// 81 after a full row): as much of the row's start as fits with the cursor in sight, shifted
// sideways as far as the cursor needs and no further.
LineView ViewOfRow(int cursor_column, int length, const LineViewRules& rules);

}  // namespace qbconv
