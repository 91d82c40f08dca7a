// Every control sequence this program sends to a terminal, and what for:
//
//   ESC [ 6 n              DSR: asks for the cursor position once at the start.
//   ESC [ top ; bottom r   DECSTBM: the scrolling region, set to the model's 24-row window.
//   ESC [ r                DECSTBM: the scrolling region back to the whole terminal, at the end.
//   LF (0x0A)              with the cursor on the region's bottom row: scrolls the window up
//                          by one row; the new row is blanked in the attribute in force.
//   ESC [ row ; column H   CUP: puts the cursor on a cell.
//   ESC [ 80 X             ECH: blanks the 80 cells of a row (code 12 clears the screen).
//   ESC [ 0 m              SGR: attribute 7, in the terminal's own default colours.
//   ESC [ 0 ; 5 m          SGR: attribute 7 blinking.
//   ESC [ 0 ; [5 ;] fg ; bg m
//                          SGR: any other attribute, fg 30-37 / 90-97, bg 40-47, 5 = blink.
//   BEL (0x07)             the tone of code 7.
//   ESC [ H ESC [ 2 J      CUP, ED: clears the terminal before the screen is drawn afresh
//                          after a resize or a stop (sent by the console device).
//   ESC [ ? 25 h           DECTCEM: cursor visible, at the start and at the end.
// Terminals smaller than 80 x 25 (line mode) also get:
//   CR (0x0D), CR LF       to column 1 of the line, and on to a new line.
//   ESC [ K                EL: erases the current line from the cursor on.
//   ESC [ n C              CUF: the cursor n columns right.
//   ESC [ n A              CUU: the cursor n lines up, back to a row shown above the line.
//   ESC [ J                ED: erases from the cursor to the end of the terminal.
// Nothing else reaches the terminal: every screen code, control codes included, is sent as
// the UTF-8 form of its code page 437 glyph.

#include "services/terminal_mirrors.h"

#include <algorithm>
#include <utility>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

constexpr int kAttributeDefault = 7;
// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Writes `number` in decimal at `buffer` and returns how many bytes it took.
size_t FormatDecimal(char* buffer, int number) {
  char digits[10];
  size_t count = 0;
  unsigned value = number > 0 ? static_cast<unsigned>(number) : 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < sizeof digits);
  for (size_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
  return count;
}

void AppendNumber(std::string& out, int number) {
  char digits[10];
  out.append(digits, FormatDecimal(digits, number));
}

void AppendCursorPosition(std::string& out, int row, int column) {
  char buffer[kCursorPositionLength];
  out.append(buffer, FormatCursorPosition(buffer, row, column));
}

}  // namespace

size_t FormatCursorPosition(char* buffer, int row, int column) {
  size_t length = 0;
  buffer[length++] = '\x1b';
  buffer[length++] = '[';
  length += FormatDecimal(buffer + length, row);
  buffer[length++] = ';';
  length += FormatDecimal(buffer + length, column);
  buffer[length++] = 'H';
  return length;
}

void AppendAttribute(std::string& out, uint8_t attribute) {
  const bool blink = (attribute & 0x80) != 0;
  if ((attribute & 0x7F) == kAttributeDefault) {
    out += blink ? "\x1b[0;5m" : "\x1b[0m";
    return;
  }
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  if (blink) out += "5;";
  AppendNumber(out, ((foreground & 8) != 0 ? 90 : 30) + kAnsiColour[foreground & 7]);
  out += ';';
  AppendNumber(out, 40 + kAnsiColour[background]);
  out += 'm';
}

// ---- ScreenMirror ----

ScreenMirror::ScreenMirror(const ScreenModel& screen, int top_row, int terminal_columns)
    : screen_(screen), top_row_(top_row), terminal_columns_(terminal_columns) {
  events_.reserve(kMirrorEventBytes);
}

std::string ScreenMirror::Start() const {
  std::string out = "\x1b[";
  AppendNumber(out, top_row_);
  out += ';';
  AppendNumber(out, top_row_ + ScreenModel::kWindowRows - 1);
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
  out += events_;
  events_.clear();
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
  const Cell& cell = screen_.At(screen_.WrapRow(), ScreenModel::kColumns);
  AppendAttribute(out, cell.attribute);
  AppendCp437AsUtf8(out, cell.code);
  if (cell.attribute != kAttributeDefault) out += "\x1b[0m";
  // A wider terminal's cursor stands in column 81 now: the shell would go on in this row.
  if (terminal_columns_ > ScreenModel::kColumns) out += "\r\n";
}

void ScreenMirror::AssumeCleared() {
  for (auto& row : shown_) row.fill(ShownCell{Cell{}, true, false});
  attribute_ = kAttributeDefault;
  cursor_row_ = 0;
  cursor_column_ = 0;
  pending_wrap_row_ = 0;
}

void ScreenMirror::CellStored(int row, int column) {
  shown_[row - 1][column - 1].stored = true;
}

bool ScreenMirror::TakeBell() {
  return std::exchange(bell_, false);
}

int ScreenMirror::CursorTerminalRow() const {
  return top_row_ + screen_.ShownCursorRow() - 1;
}

int ScreenMirror::CursorTerminalColumn() const {
  return screen_.WrapPending() ? ScreenModel::kColumns : screen_.CursorColumn();
}

void ScreenMirror::Scrolled() {
  constexpr int kBottom = ScreenModel::kWindowRows;
  UseAttribute(events_, screen_.Attribute());
  MoveTo(events_, kBottom, 1);
  events_ += '\n';
  pending_wrap_row_ = 0;
  std::move(shown_.begin() + 1, shown_.begin() + kBottom, shown_.begin());
  shown_[kBottom - 1].fill(ShownCell{Cell{' ', screen_.Attribute()}, true, false});
}

void ScreenMirror::Cleared() {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    MoveTo(events_, row, 1);
    UseAttribute(events_, screen_.Attribute());
    events_ += "\x1b[80X";
    shown_[row - 1].fill(ShownCell{Cell{' ', screen_.Attribute()}, true, false});
  }
}

void ScreenMirror::Bell() {
  events_ += '\a';
  bell_ = true;
}

// ---- LineMirror ----

LineMirror::LineMirror(const ScreenModel& screen, int terminal_columns, int terminal_rows,
                       int start_column)
    : screen_(screen),
      terminal_columns_(std::max(terminal_columns, 2)),
      terminal_rows_(std::max(terminal_rows, 2)),
      guarded_columns_(std::clamp(start_column, 1, terminal_columns_) - 1) {
  events_.reserve(kMirrorEventBytes);
  shown_.reserve(kMirrorEventBytes);
  line_.reserve(kMirrorEventBytes);
  above_.reserve(ScreenModel::kRows + 1);
}

void LineMirror::AppendCells(std::string& out, int row, int first, int last) const {
  int attribute = -1;
  for (int column = first; column <= last; ++column) {
    const Cell& cell = screen_.At(row, column);
    if (cell.attribute != attribute) {
      AppendAttribute(out, cell.attribute);
      attribute = cell.attribute;
    }
    AppendCp437AsUtf8(out, cell.code);
  }
  if (attribute != -1 && attribute != kAttributeDefault) out += "\x1b[0m";
}

void LineMirror::AppendLine(std::string& out, int row, int first, int last) const {
  out += '\r';
  int drawn_from = first;
  if (row == ScreenModel::kRows && first == 1 && guarded_columns_ > 0) {
    drawn_from = guarded_columns_ + 1;
    out += "\x1b[";
    AppendNumber(out, guarded_columns_);
    out += 'C';
  }
  out += "\x1b[K";
  AppendCells(out, row, drawn_from, last);
}

void LineMirror::FinishRow(std::string& out, int row) {
  const int extent = screen_.WrittenExtent(row);
  AppendLine(out, row, 1, extent);
  out += "\r\n";
  if (row == ScreenModel::kRows) guarded_columns_ = 0;
  const int height = std::max(1, (extent + terminal_columns_ - 1) / terminal_columns_);
  above_.push_back(ShownRow{row, height});
  int lines = 0;
  for (const ShownRow& shown : above_) lines += shown.height;
  // Only what is still on the terminal can be returned to.
  while (!above_.empty() && lines > terminal_rows_ - 1) {
    lines -= above_.front().height;
    above_.erase(above_.begin());
  }
  live_row_ = 0;
  shown_.clear();
}

bool LineMirror::ReturnTo(std::string& out, int row) {
  int lines = 0;
  size_t index = above_.size();
  while (index > 0) {
    --index;
    lines += above_[index].height;
    if (above_[index].row == row) break;
    // The rows above must be the model's rows in order, each right above the next.
    if (index == 0 || above_[index - 1].row != above_[index].row - 1) return false;
  }
  if (above_.empty() || above_[index].row != row) return false;
  out += "\r\x1b[";
  AppendNumber(out, lines);
  out += "A\x1b[J";
  above_.erase(above_.begin() + static_cast<std::ptrdiff_t>(index), above_.end());
  shown_.clear();
  return true;
}

void LineMirror::Paint(std::string& out) {
  out += events_;
  events_.clear();
  const int row = screen_.ShownCursorRow();
  const int column = screen_.ColumnsBeforeCursor() + 1;
  if (live_row_ != 0 && row > live_row_) {
    // The cursor went down without a line end: the rows it passed are finished.
    for (int passed = live_row_; passed < row; ++passed) FinishRow(out, passed);
  } else if (live_row_ != 0 && row < live_row_) {
    if (!ReturnTo(out, row)) {
      FinishRow(out, live_row_);
      above_.clear();
    }
  } else if (live_row_ == 0 && !above_.empty() && row != above_.back().row + 1) {
    if (row > above_.back().row && row <= ScreenModel::kWindowRows) {
      for (int passed = above_.back().row + 1; passed < row; ++passed) FinishRow(out, passed);
    } else if (!ReturnTo(out, row)) {
      above_.clear();
    }
  }
  live_row_ = row;
  const int length = std::max(screen_.WrittenExtent(row), column - 1);
  // The cursor must stay on the line, and the last terminal column stays empty so that the
  // terminal never wraps the line on its own.
  const int first = std::max(1, column - terminal_columns_ + 1);
  const int last = std::min(length, first + terminal_columns_ - 2);
  std::string& line = line_;
  line.clear();
  AppendLine(line, row, first, last);
  line += '\r';
  if (column > first) {
    line += "\x1b[";
    AppendNumber(line, column - first);
    line += 'C';
  }
  if (line == shown_) return;
  out += line;
  shown_ = line;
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
      out += "\x1b[";
      AppendNumber(out, at_line - line);
      out += 'A';
    }
    out += "\r";
    if (width > 1) {
      out += "\x1b[";
      AppendNumber(out, width - 1);
      out += 'C';
    }
    AppendCells(out, row, before, before);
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
    out += "\x1b[";
    AppendNumber(out, at_line - line);
    out += 'A';
  }
  out += '\r';
  if (before % width > 0) {
    out += "\x1b[";
    AppendNumber(out, before % width);
    out += 'C';
  }
}

void LineMirror::Restart(int terminal_columns, int terminal_rows) {
  terminal_columns_ = std::max(terminal_columns, 2);
  terminal_rows_ = std::max(terminal_rows, 2);
  above_.clear();
  live_row_ = 0;
  shown_.clear();
  guarded_columns_ = 0;
}

bool LineMirror::TakeBell() {
  return std::exchange(bell_, false);
}

void LineMirror::CellStored(int row, int column) {
  if (row == ScreenModel::kRows && column <= guarded_columns_) guarded_columns_ = column - 1;
}

void LineMirror::RowLeft(int row) {
  FinishRow(events_, row);
}

void LineMirror::Scrolled() {
  for (ShownRow& shown : above_) {
    if (shown.row <= ScreenModel::kWindowRows) --shown.row;
  }
  while (!above_.empty() && above_.front().row < 1) above_.erase(above_.begin());
  if (live_row_ > 0 && live_row_ <= ScreenModel::kWindowRows) --live_row_;
}

void LineMirror::Cleared() {
  above_.clear();
}

void LineMirror::Bell() {
  events_ += '\a';
  bell_ = true;
}

// ---- PlainLines ----

PlainLines::PlainLines(const ScreenModel& screen, bool terminal_echoes)
    : screen_(screen), terminal_echoes_(terminal_echoes) {
  events_.reserve(kMirrorEventBytes);
}

void PlainLines::AppendCells(std::string& out, int row, int first, int last) const {
  for (int column = first; column <= last; ++column) {
    AppendCp437AsUtf8(out, screen_.At(row, column).code);
  }
}

void PlainLines::Paint(std::string& out) {
  out += events_;
  events_.clear();
}

void PlainLines::BeforeKeyWait(std::string& out) {
  Paint(out);
  if (terminal_echoes_ && typing_) return;
  typing_ = true;
  const int row = screen_.ShownCursorRow();
  const int up_to = screen_.ColumnsBeforeCursor();
  if (up_to > shown_) {
    AppendCells(out, row, shown_ + 1, up_to);
  } else {
    for (int step = up_to; step < shown_; ++step) out += "\b \b";  // the line stepped back
  }
  shown_ = up_to;
}

void PlainLines::LineEntered(bool echoed) {
  entered_ = true;
  enter_echoed_ = echoed && terminal_echoes_;
}

void PlainLines::Finish(std::string& out) {
  Paint(out);
  if (terminal_echoes_ && typing_) return;  // the typed part shows by the terminal's echo
  const int row = screen_.ShownCursorRow();
  const int up_to = screen_.ColumnsBeforeCursor();
  if (up_to > shown_) AppendCells(out, row, shown_ + 1, up_to);
  shown_ = std::max(shown_, up_to);
}

bool PlainLines::TakeBell() {
  return std::exchange(bell_, false);
}

void PlainLines::RowLeft(int row) {
  if (terminal_echoes_ && typing_) {
    // The row shows by the terminal's echo; only Enter's line end may be missing (the end of
    // the input ends the line without one).
    if (entered_) {
      if (!enter_echoed_) events_ += '\n';
      typing_ = false;
      entered_ = false;
    }
    shown_ = 0;
    return;
  }
  const int extent = screen_.WrittenExtent(row);
  if (extent > shown_) AppendCells(events_, row, shown_ + 1, extent);
  events_ += '\n';
  shown_ = 0;
  if (entered_) {
    typing_ = false;
    entered_ = false;
  }
}

void PlainLines::Cleared() {
  if (shown_ > 0) events_ += '\n';
  shown_ = 0;
}

void PlainLines::Bell() {
  events_ += '\a';
  bell_ = true;
}

}  // namespace qbconv
