#include "conversion/run_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/transcript.h"

namespace qbconv {
namespace {

using testing::RunQbconv;
using testing::TemporaryFolder;

using testing::CleanTranscript;

TEST(RunConversion, StreamTranscriptOfACleanRun) {
  TemporaryFolder folder;
  folder.Write("PROG.BAS", "DECLARE SUB Foo ()\r\nCALL Foo\r\nSUB Foo\r\nEND SUB\r\n");
  auto result = RunQbconv("PROG.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(
      result.output,
      CleanTranscript("PROG.BAS",
                      {.declare_cases = 1, .call_cases = 1, .sub_cases = 3, .end_sub_cases = 1}));
  EXPECT_EQ(folder.Read("PROG.TB"), "DECLARE = Foo\r\nGOSUB Foo\r\nFoo:\r\nRETURN\r\n");
}

TEST(RunConversion, ShortDeclareSubIsResumedAndTheRunCompletes) {
  TemporaryFolder folder;
  folder.Write("PROG.BAS", "DECLARE SUB X\r\n");
  auto result = RunQbconv("PROG.BAS\n", folder.path());
  EXPECT_EQ(result.output, CleanTranscript("PROG.BAS", {.sub_cases = 1}));
  EXPECT_EQ(folder.Read("PROG.TB"), "DECLARE SUB X\r\n");
}

TEST(RunConversion, ASourceInAFolderIsFoundWhateverTheCaseTyped) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder.File("Src"));
  folder.Write("Src/Prog.bas", "PRINT 1\r\n");
  auto result = RunQbconv("SRC\\PROG.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CleanTranscript("SRC\\PROG.BAS", {}));
  EXPECT_EQ(folder.Read("Src/PROG.TB"), "PRINT 1\r\n");
}

}  // namespace
}  // namespace qbconv
