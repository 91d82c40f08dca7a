// End-to-end runs of the built tool on the shipped examples and on a few sources of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/transcript.h"

namespace qbconv {
namespace {

using testing::RunQbconv;
using testing::TemporaryFolder;

struct ExampleCase {
  std::string base;     // the example's name without its extension
  CaseCounters counts;  // DECLARE SUB, CALL, SCREEN, SUB, END SUB, SHARED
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
    EXPECT_EQ(result.output, testing::CleanTranscript(example.base + ".BAS", example.counts));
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
