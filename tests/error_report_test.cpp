#include "services/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/literal_texts.h"
#include "services/console.h"
#include "tests/support/error_report_line.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_console_device.h"

namespace qbconv {
namespace {

using testing::RowText;

TEST(ErrorReportTest, StartsOnANewLineInAttribute7AndEndsWithoutALineEnd) {
  testing::ScriptedConsoleDevice device;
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
  EXPECT_EQ(RowText(screen, 3), "HALF");
  EXPECT_EQ(RowText(screen, 4), expected);
  // The matcher the end-to-end tests use reads the same report back.
  EXPECT_EQ(testing::ErrorReportOf(RowText(screen, 4)), (testing::ReportedError{14, 2104}));
  EXPECT_EQ(screen.At(4, 1).attribute, 7);
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.CursorColumn(), static_cast<int>(expected.size()) + 1);
  TakeBreakRequest();
}

}  // namespace
}  // namespace qbconv
