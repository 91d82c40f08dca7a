#include "services/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/literal_texts.h"
#include "services/console.h"
#include "tests/support/conversion_fixture.h"

namespace qbconv {
namespace {

// The characters of `row` from column 1 up to `columns`.
std::string RowText(const ScreenModel& screen, int row, int columns) {
  std::string text;
  for (int column = 1; column <= columns; ++column) {
    text += static_cast<char>(screen.At(row, column).code);
  }
  return text;
}

TEST(ErrorReportTest, StartsOnANewLineInAttribute7AndEndsWithoutALineEnd) {
  testing::SilentConsoleDevice device;
  TextPool pool(literals::TotalBytes());
  Console console(device, pool);
  console.StartRun();
  console.Screen().SetCursor(3, 1);
  console.WriteChars("HALF");
  console.SetColour(14);
  // The report looks at no break request: it is written all the same.
  RequestBreak();

  WriteErrorReport(console, 14, 2104);

  const std::string expected = "Error 14  at pgm-ctr: 2104 ";
  const ScreenModel& screen = console.Screen();
  EXPECT_EQ(RowText(screen, 3, 4), "HALF");
  EXPECT_EQ(RowText(screen, 4, static_cast<int>(expected.size())), expected);
  EXPECT_EQ(screen.At(4, 1).attribute, 7);
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.CursorColumn(), static_cast<int>(expected.size()) + 1);
  TakeBreakRequest();
}

}  // namespace
}  // namespace qbconv
