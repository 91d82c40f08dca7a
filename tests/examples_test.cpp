// End-to-end runs of the built tool on the shipped examples and on a few sources of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace qbconv {
namespace {

using testing::RunQbconv;
using testing::TemporaryFolder;

// The six count lines of the report, in their printed order.
std::string CountLines(const std::vector<int>& counts) {
  const std::vector<std::string> texts = {
      " CASES OF 'DECLARE SUB/FUNCTION CHANGED",   " CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB",
      " CASES OF 'VGA SCREEN MODE CHANGED TO EGA", " CASES OF 'SUBROUTINES CHANGED TO LINES",
      " CASES OF 'END SUB CHANGED TO RETURN",      " CASES OF 'SHARED REMOVED",
  };
  std::string lines;
  for (size_t index = 0; index < texts.size(); ++index) {
    lines += " " + std::to_string(counts[index]) + " " + texts[index] + "\n";
  }
  return lines;
}

struct ExampleCase {
  std::string base;         // the example's name without its extension
  std::vector<int> counts;  // DECLARE SUB, CALL, SCREEN, SUB, END SUB, SHARED
};

TEST(Examples, EachExampleConvertsToItsCheckedInTarget) {
  const std::vector<ExampleCase> cases = {
      {"BOUNCE", {2, 2, 1, 6, 2, 1}},
      {"SCORES", {2, 2, 0, 6, 2, 2}},
      {"QUIRKS", {0, 4, 1, 4, 1, 0}},
  };
  for (const ExampleCase& example : cases) {
    SCOPED_TRACE("example " + example.base);
    TemporaryFolder folder;
    folder.Write(example.base + ".BAS",
                 testing::SourceTreeFile("examples/" + example.base + ".BAS"));
    testing::ProcessResult result = RunQbconv(example.base + ".BAS\n", folder.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(folder.Read(example.base + ".TB"),
              testing::SourceTreeFile("examples/" + example.base + ".TB"));
    EXPECT_NE(result.output.find("SAVING\n\nALL DONE FILE IS SAVED WITH EXTENSION .TB\n\n\n" +
                                 CountLines(example.counts) + "\nNOTE :: "),
              std::string::npos)
        << result.output;
  }
}

TEST(Examples, ASourceWithoutAFinalLineEndGivesATargetWithOne) {
  TemporaryFolder folder;
  folder.Write("LAST.BAS", "SUB A\r\nEND SUB");
  testing::ProcessResult result = RunQbconv("LAST.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(folder.Read("LAST.TB"), "A:\r\nRETURN\r\n");
}

}  // namespace
}  // namespace qbconv
