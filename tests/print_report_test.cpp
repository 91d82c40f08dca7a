/*
 * Checks the screen that PrintReport draws, row by row, for given counts. ReportRows puts the
 * counts into a fresh run, prints the report, checks the phase and the cursor the report leaves,
 * and hands the rows back as text. The tests then compare those rows with literal texts, once with
 * nothing counted and once with a different value in each counter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/phases.h"
#include "tests/support/run_fixture.h"

namespace qbconv {
namespace {

using testing::RunFixture;

// The report's ten screen rows for the given counts.
std::vector<std::string> ReportRows(const CaseCounters& counts) {
  RunFixture fixture;
  fixture.run.counters = counts;
  PrintReport(fixture.run);
  EXPECT_EQ(fixture.run.phase, RunPhase::kReporting);
  EXPECT_EQ(fixture.console.Screen().CursorRow(), 11) << "the last count line is ended";
  EXPECT_EQ(fixture.console.Screen().CursorColumn(), 1);
  std::vector<std::string> rows;
  // Screen rows count from 1, so row 1 lands in rows[0] and the first count line, on row 5, in
  // rows[4].
  for (int row = 1; row <= 10; ++row)
    rows.push_back(testing::RowText(fixture.console.Screen(), row));
  return rows;
}

TEST(PrintReport, WithNothingFoundEveryCountLineReadsZero) {
  const std::vector<std::string> expected = {
      "",
      "ALL DONE FILE IS SAVED WITH EXTENSION .TB",
      "",
      "",
      " 0  CASES OF 'DECLARE SUB/FUNCTION CHANGED",
      " 0  CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB",
      " 0  CASES OF 'VGA SCREEN MODE CHANGED TO EGA",
      " 0  CASES OF 'SUBROUTINES CHANGED TO LINES",
      " 0  CASES OF 'END SUB CHANGED TO RETURN",
      " 0  CASES OF 'SHARED REMOVED",
  };
  EXPECT_EQ(ReportRows(CaseCounters{}), expected);
}

TEST(PrintReport, EachCounterStandsOnItsOwnLineInTheReportOrder) {
  // No two values are equal, so a counter printed on another's line shows up as a wrong number.
  const CaseCounters counts{.declare_cases = 3,
                            .call_cases = 12,
                            .screen_cases = 1,
                            .sub_cases = 407,
                            .end_sub_cases = 5,
                            .shared_cases = 16382};
  std::vector<std::string> rows = ReportRows(counts);
  const std::vector<std::string> expected = {
      " 3  CASES OF 'DECLARE SUB/FUNCTION CHANGED",
      " 12  CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB",
      " 1  CASES OF 'VGA SCREEN MODE CHANGED TO EGA",
      " 407  CASES OF 'SUBROUTINES CHANGED TO LINES",
      " 5  CASES OF 'END SUB CHANGED TO RETURN",
      " 16382  CASES OF 'SHARED REMOVED",
  };
  // Skips the four rows above the counts, which the test with zeros already compares.
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.end()), expected);
}

}  // namespace
}  // namespace qbconv
