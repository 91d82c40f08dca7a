#include "services/line_view.h"

#include <algorithm>

namespace qbconv {

LineView ViewOfRow(int cursor_column, int length, const LineViewRules& rules) {
  LineView view;
  view.origin = rules.first_column - 1;
  const int room = std::max(1, rules.width - view.origin);
  const int cells = room - (rules.last_column_free ? 1 : 0);
  // The cursor may stand in the line's last column, also where that holds no cell.
  view.first = std::max(rules.first_column, cursor_column - room + 1);
  view.last = std::min(length, view.first + cells - 1);
  view.cursor = view.origin + std::min(cursor_column - view.first, room - 1);
  return view;
}

}  // namespace qbconv
