#include "services/line_mirror.h"

#include <algorithm>
#include <cstddef>

#include "services/control_sequences.h"
#include "services/line_view.h"

namespace qbconv {

LineMirror::LineMirror(const ScreenModel& screen, DisplayRoom& room, int terminal_columns,
                       int terminal_rows, int start_column)
    : TerminalDisplay(screen, room),
      terminal_columns_(std::max(terminal_columns, 2)),
      terminal_rows_(std::max(terminal_rows, 2)),
      guarded_columns_(std::clamp(start_column, 1, terminal_columns_) - 1) {}

void LineMirror::AppendLine(std::string& out, int row, int first, int last) const {
  out += '\r';
  int drawn_from = first;
  if (row == ScreenModel::kRows && first == 1 && guarded_columns_ > 0) {
    drawn_from = guarded_columns_ + 1;
    AppendCursorMove(out, guarded_columns_, 'C');
  }
  out += "\x1b[K";
  AppendCellsInColour(out, row, drawn_from, last);
}

void LineMirror::FinishRow(std::string& out, int row) {
  const int extent = screen_.WrittenExtent(row);
  AppendLine(out, row, 1, extent);
  out += "\r\n";
  if (row == ScreenModel::kRows) guarded_columns_ = 0;
  const int height = std::max(1, (extent + terminal_columns_ - 1) / terminal_columns_);
  room_.above.push_back(ShownRow{row, height});
  int lines = 0;
  for (const ShownRow& shown : room_.above) lines += shown.height;
  // Only what is still on the terminal can be returned to.
  while (!room_.above.empty() && lines > terminal_rows_ - 1) {
    lines -= room_.above.front().height;
    room_.above.erase(room_.above.begin());
  }
  live_row_ = 0;
  room_.shown.clear();
}

bool LineMirror::ReturnTo(std::string& out, int row) {
  int lines = 0;
  size_t index = room_.above.size();
  while (index > 0) {
    --index;
    lines += room_.above[index].height;
    if (room_.above[index].row == row) break;
    // The rows above must be the model's rows in order, each right above the next.
    if (index == 0 || room_.above[index - 1].row != room_.above[index].row - 1) return false;
  }
  if (room_.above.empty() || room_.above[index].row != row) return false;
  out += '\r';
  AppendCursorMove(out, lines, 'A');
  out += "\x1b[J";
  room_.above.erase(room_.above.begin() + static_cast<std::ptrdiff_t>(index), room_.above.end());
  room_.shown.clear();
  return true;
}

void LineMirror::Paint(std::string& out) {
  TakeEvents(out);
  const int row = screen_.ShownCursorRow();
  const int column = screen_.ColumnsBeforeCursor() + 1;
  if (live_row_ != 0 && row > live_row_) {
    // The cursor went down without a line end: the rows it passed are finished.
    for (int passed = live_row_; passed < row; ++passed) FinishRow(out, passed);
  } else if (live_row_ != 0 && row < live_row_) {
    if (!ReturnTo(out, row)) {
      FinishRow(out, live_row_);
      room_.above.clear();
    }
  } else if (live_row_ == 0 && !room_.above.empty() && row != room_.above.back().row + 1) {
    if (row > room_.above.back().row && row <= ScreenModel::kWindowRows) {
      for (int passed = room_.above.back().row + 1; passed < row; ++passed) FinishRow(out, passed);
    } else if (!ReturnTo(out, row)) {
      room_.above.clear();
    }
  }
  live_row_ = row;
  const int length = std::max(screen_.WrittenExtent(row), column - 1);
  // The cursor must stay on the line, and the last terminal column stays empty so that the
  // terminal never wraps the line on its own. The host's cells that row 25 still guards are
  // stepped over by AppendLine.
  const LineView view = ViewOfRow(
      column, length,
      LineViewRules{.width = terminal_columns_, .first_column = 1, .last_column_free = true});
  std::string& line = room_.line;
  line.clear();
  AppendLine(line, row, view.first, view.last);
  line += '\r';
  if (view.cursor > 0) AppendCursorMove(line, view.cursor, 'C');
  if (line == room_.shown) return;
  out += line;
  room_.shown = line;
}

void LineMirror::AppendWayOut(std::string& out) const {
  const int width = terminal_columns_;
  const int row = screen_.ShownCursorRow();
  const int before = screen_.ColumnsBeforeCursor();  // the cells left of the model's cursor
  const int length = std::max(screen_.WrittenExtent(row), before);
  AppendLine(out, row, 1, length);
  // The terminal line (0 for the row's first) where the terminal's cursor stands now: after
  // the last column of the last line when the cells filled it, waiting to wrap.
  const bool filled = length > 0 && length % width == 0;
  const int at_line = filled ? (length - 1) / width : length / width;
  if (before > 0 && before % width == 0) {
    // Past the terminal's last column: waiting to wrap after the cell before the cursor.
    if (before == length) return;
    const int line = (before - 1) / width;
    if (at_line > line) {
      AppendCursorMove(out, at_line - line, 'A');
    }
    out += "\r";
    if (width > 1) {
      AppendCursorMove(out, width - 1, 'C');
    }
    AppendCellsInColour(out, row, before, before);
    return;
  }
  if (screen_.WrapPending()) {
    // The model's cursor waits after column 80, which the terminal does not wrap at: the
    // next line's start, where the model's next output would go.
    out += "\r\n";
    return;
  }
  const int line = before / width;
  if (at_line > line) {
    AppendCursorMove(out, at_line - line, 'A');
  }
  out += '\r';
  if (before % width > 0) {
    AppendCursorMove(out, before % width, 'C');
  }
}

void LineMirror::DrawnAfresh(int terminal_columns, int terminal_rows) {
  terminal_columns_ = std::max(terminal_columns, 2);
  terminal_rows_ = std::max(terminal_rows, 2);
  room_.above.clear();
  live_row_ = 0;
  room_.shown.clear();
  guarded_columns_ = 0;
}

void LineMirror::CellStored(int row, int column) {
  if (row == ScreenModel::kRows && column <= guarded_columns_) guarded_columns_ = column - 1;
}

void LineMirror::RowLeft(int row) {
  FinishRow(room_.events, row);
}

void LineMirror::Scrolled() {
  for (ShownRow& shown : room_.above) {
    if (shown.row <= ScreenModel::kWindowRows) --shown.row;
  }
  while (!room_.above.empty() && room_.above.front().row < 1)
    room_.above.erase(room_.above.begin());
  if (live_row_ > 0 && live_row_ <= ScreenModel::kWindowRows) --live_row_;
}

void LineMirror::Cleared() {
  room_.above.clear();
}

}  // namespace qbconv
