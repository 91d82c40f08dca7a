#include "services/plain_lines.h"

#include <algorithm>

#include "services/code_page_437.h"

namespace qbconv {

PlainLines::PlainLines(const ScreenModel& screen, DisplayRoom& room, bool terminal_echoes)
    : TerminalDisplay(screen, room), terminal_echoes_(terminal_echoes) {}

void PlainLines::AppendCells(std::string& out, int row, int first, int last) const {
  for (int column = first; column <= last; ++column) {
    AppendCp437AsUtf8(out, screen_.At(row, column).code);
  }
}

void PlainLines::Paint(std::string& out) {
  TakeEvents(out);
}

void PlainLines::DrawnAfresh(int /*terminal_columns*/, int /*terminal_rows*/) {}

void PlainLines::AppendWayOut(std::string& /*out*/) const {}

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

void PlainLines::RowLeft(int row) {
  if (terminal_echoes_ && typing_) {
    // The row shows by the terminal's echo; only Enter's line end may be missing (the end of
    // the input ends the line without one).
    if (entered_) {
      if (!enter_echoed_) room_.events += '\n';
      typing_ = false;
      entered_ = false;
    }
    shown_ = 0;
    return;
  }
  const int extent = screen_.WrittenExtent(row);
  if (extent > shown_) AppendCells(room_.events, row, shown_ + 1, extent);
  room_.events += '\n';
  shown_ = 0;
  if (entered_) {
    typing_ = false;
    entered_ = false;
  }
}

void PlainLines::Cleared() {
  if (shown_ > 0) room_.events += '\n';
  shown_ = 0;
}

}  // namespace qbconv
