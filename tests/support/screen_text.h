// Reading the screen model back as text, for the tests and the fuzz targets alike.
#pragma once

#include <string>

#include "services/screen_model.h"

namespace qbconv::testing {

// The character codes of screen row `row` from column 1 up to its written extent.
inline std::string RowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= screen.WrittenExtent(row); ++column) {
    text += static_cast<char>(screen.At(row, column).code);
  }
  return text;
}

}  // namespace qbconv::testing
