#include "services/screen_mirror.h"

#include <algorithm>

#include "services/code_page_437.h"
#include "services/control_sequences.h"

namespace qbconv {

ScreenMirror::ScreenMirror(const ScreenModel& screen, DisplayRoom& room, int top_row,
                           int terminal_columns)
    : TerminalDisplay(screen, room), top_row_(top_row), terminal_columns_(terminal_columns) {}

std::string ScreenMirror::Start() const {
  std::string out = "\x1b[";
  AppendDecimal(out, top_row_);
  out += ';';
  AppendDecimal(out, top_row_ + ScreenModel::kWindowRows - 1);
  out += 'r';
  return out;
}

bool ScreenMirror::NeedsDrawing(int row, int column) const {
  const ShownCell& shown = shown_[row - 1][column - 1];
  // The host's content stays until the run writes the cell, a blank included.
  if (!shown.known) return shown.stored;
  return !(shown.cell == screen_.At(row, column));
}

void ScreenMirror::MoveTo(std::string& out, int row, int column) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  AppendCursorPosition(out, top_row_ + row - 1, column);
  pending_wrap_row_ = 0;
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenMirror::UseAttribute(std::string& out, uint8_t attribute) {
  if (attribute_ == attribute) return;
  AppendAttribute(out, attribute);
  attribute_ = attribute;
}

void ScreenMirror::Paint(std::string& out) {
  TakeEvents(out);
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (NeedsDrawing(row, column)) DrawCell(out, row, column);
    }
  }
  if (screen_.WrapPending()) {
    // The terminal's cursor is left as the model's is, waiting after column 80 to wrap, so
    // that whatever comes next (the shell's prompt after the run) begins on the next line:
    // the last cell drawn must be that one.
    const int row = screen_.WrapRow();
    if (pending_wrap_row_ != row) DrawCell(out, row, ScreenModel::kColumns);
    return;
  }
  AppendCursorPosition(out, CursorTerminalRow(), CursorTerminalColumn());
  cursor_row_ = CursorTerminalRow() - top_row_ + 1;
  cursor_column_ = CursorTerminalColumn();
  pending_wrap_row_ = 0;
}

void ScreenMirror::DrawCell(std::string& out, int row, int column) {
  const Cell& cell = screen_.At(row, column);
  MoveTo(out, row, column);
  UseAttribute(out, cell.attribute);
  AppendCp437AsUtf8(out, cell.code);
  shown_[row - 1][column - 1] = ShownCell{cell, true, false};
  if (column < ScreenModel::kColumns) {
    cursor_column_ = column + 1;
    pending_wrap_row_ = 0;
  } else {
    // After column 80 the terminal holds a pending wrap: the cursor is placed afresh.
    cursor_column_ = 0;
    pending_wrap_row_ = row;
  }
}

void ScreenMirror::AppendWrapPendingCell(std::string& out) const {
  if (!screen_.WrapPending()) return;
  AppendCellsInColour(out, screen_.WrapRow(), ScreenModel::kColumns, ScreenModel::kColumns);
  // A wider terminal's cursor stands in column 81 now: the shell would go on in this row.
  if (terminal_columns_ > ScreenModel::kColumns) out += "\r\n";
}

void ScreenMirror::AppendWayOut(std::string& out) const {
  AppendCursorPosition(out, CursorTerminalRow(), CursorTerminalColumn());
  AppendWrapPendingCell(out);
}

void ScreenMirror::DrawnAfresh(int terminal_columns, int /*terminal_rows*/) {
  terminal_columns_ = terminal_columns;
  for (auto& row : shown_) row.fill(ShownCell{Cell{}, true, false});
  attribute_ = kDefaultAttribute;
  cursor_row_ = 0;
  cursor_column_ = 0;
  pending_wrap_row_ = 0;
}

void ScreenMirror::CellStored(int row, int column) {
  shown_[row - 1][column - 1].stored = true;
}

int ScreenMirror::CursorTerminalRow() const {
  return top_row_ + screen_.ShownCursorRow() - 1;
}

int ScreenMirror::CursorTerminalColumn() const {
  return screen_.WrapPending() ? ScreenModel::kColumns : screen_.CursorColumn();
}

void ScreenMirror::Scrolled() {
  constexpr int kBottom = ScreenModel::kWindowRows;
  UseAttribute(room_.events, screen_.Attribute());
  MoveTo(room_.events, kBottom, 1);
  room_.events += '\n';
  pending_wrap_row_ = 0;
  std::move(shown_.begin() + 1, shown_.begin() + kBottom, shown_.begin());
  shown_[kBottom - 1].fill(ShownCell{Cell{' ', screen_.Attribute()}, true, false});
}

void ScreenMirror::Cleared() {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    MoveTo(room_.events, row, 1);
    UseAttribute(room_.events, screen_.Attribute());
    room_.events += "\x1b[80X";
    shown_[row - 1].fill(ShownCell{Cell{' ', screen_.Attribute()}, true, false});
  }
}

}  // namespace qbconv
