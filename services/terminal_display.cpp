#include "services/terminal_display.h"

#include <utility>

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

void TerminalDisplay::Bell() {
  room_.events += '\a';
  bell_ = true;
}

}  // namespace qbconv
