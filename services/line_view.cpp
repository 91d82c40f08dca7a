#include "services/line_view.h"

#include <algorithm>

namespace qbconv {

LineView ViewOfRow(int cursor_column, int length, const LineViewRules& rules) {
  const int cells = rules.width - (rules.last_column_free ? 1 : 0);
  // The cursor may stand in the line's last column, also where that holds no cell.
  const int first = std::max(rules.first_column, cursor_column - rules.width + 1);
  const int last = std::min(length, first + cells - 1);
  const int cursor = std::min(cursor_column - first, rules.width - 1);
  return LineView{.first = first, .last = last, .cursor = cursor};
}

}  // namespace qbconv
