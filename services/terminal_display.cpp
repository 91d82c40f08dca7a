/*
 * Holds what the display forms share: the lent drawing room, the noted events and the drawing of
 * coloured cells. Events gather in the room until a form takes them.
 */
#include "services/terminal_display.h"

#include <utility>

#include "services/code_page_437.h"
#include "services/control_sequences.h"

namespace qbconv {

void DisplayRoom::Reserve() {
  events.reserve(kMirrorEventBytes);
  line.reserve(kMirrorEventBytes);
  shown.reserve(kMirrorEventBytes);
  // At most one finished row per window row is above the live line.
  above.reserve(ScreenModel::kRows + 1);
}

TerminalDisplay::TerminalDisplay(const ScreenModel& screen, DisplayRoom& room)
    : screen_(screen), room_(room) {
  // A form may find another form's leftovers here; clearing drops the contents but keeps the
  // reserved capacity.
  room_.events.clear();
  room_.line.clear();
  room_.shown.clear();
  room_.above.clear();
}

bool TerminalDisplay::TakeBell() {
  return std::exchange(bell_, false);
}

void TerminalDisplay::TakeEvents(std::string& out) {
  out += room_.events;
  room_.events.clear();
}

void TerminalDisplay::AppendCellsInColour(std::string& out, int row, int first, int last) const {
  // No cell has attribute -1, so the first cell gets its sequence. Attributes 7, 7, 4 give two
  // sequences, then the reset after the last glyph; an empty range appends nothing.
  int attribute = -1;
  for (int column = first; column <= last; ++column) {
    const Cell& cell = screen_.At(row, column);
    if (cell.attribute != attribute) {
      AppendAttribute(out, cell.attribute);
      attribute = cell.attribute;
    }
    AppendCp437AsUtf8(out, cell.code);
  }
  if (attribute != -1 && attribute != kDefaultAttribute) out += "\x1b[0m";
}

void TerminalDisplay::Bell() {
  room_.events += '\a';
  bell_ = true;
}

}  // namespace qbconv
