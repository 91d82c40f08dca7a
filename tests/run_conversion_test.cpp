#include "conversion/run_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace qbconv {
namespace {

using testing::RunQbconv;
using testing::TemporaryFolder;

// The whole dialogue of a run that meets no error, as a script reads it.
std::string Transcript(const std::string& typed_name, int declare, int call, int screen, int sub,
                       int end_sub, int shared) {
  auto count = [](int n, const char* text) { return " " + std::to_string(n) + " " + text + "\n"; };
  return "\n"
         "\n"
         "ENTER QB FILE TO BE CONVERTED ? " +
         typed_name +
         "\n"
         "\n"
         "LOADING\n"
         "CHANGING\n"
         "SAVING\n"
         "\n"
         "ALL DONE FILE IS SAVED WITH EXTENSION .TB\n"
         "\n"
         "\n" +
         count(declare, " CASES OF 'DECLARE SUB/FUNCTION CHANGED") +
         count(call, " CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB") +
         count(screen, " CASES OF 'VGA SCREEN MODE CHANGED TO EGA") +
         count(sub, " CASES OF 'SUBROUTINES CHANGED TO LINES") +
         count(end_sub, " CASES OF 'END SUB CHANGED TO RETURN") +
         count(shared, " CASES OF 'SHARED REMOVED") +
         "\n"
         "NOTE :: THIS PROGRAM DOESNT CHANGE SHORTHAND QB COMMANDS ALSO THE\n"
         "CHANGED VERSION SOMETIMES DOESNT RUN ESP. IF WRITTEN IN VGA \n"
         "\n"
         "\n"
         "\n"
         "QBCONV - WRITTEN AND MADE BY THE QBCONV DEVELOPERS\n";
}

TEST(RunConversion, StreamTranscriptOfACleanRun) {
  TemporaryFolder folder;
  folder.Write("PROG.BAS", "DECLARE SUB Foo ()\r\nCALL Foo\r\nSUB Foo\r\nEND SUB\r\n");
  auto result = RunQbconv("PROG.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Transcript("PROG.BAS", 1, 1, 0, 3, 1, 0));
  EXPECT_EQ(folder.Read("PROG.TB"), "DECLARE = Foo\r\nGOSUB Foo\r\nFoo:\r\nRETURN\r\n");
}

TEST(RunConversion, ShortDeclareSubIsResumedAndTheRunCompletes) {
  TemporaryFolder folder;
  folder.Write("PROG.BAS", "DECLARE SUB X\r\n");
  auto result = RunQbconv("PROG.BAS\n", folder.path());
  EXPECT_EQ(result.output, Transcript("PROG.BAS", 0, 0, 0, 1, 0, 0));
  EXPECT_EQ(folder.Read("PROG.TB"), "DECLARE SUB X\r\n");
}

TEST(RunConversion, ASourceInAFolderIsFoundWhateverTheCaseTyped) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder.File("Src"));
  folder.Write("Src/Prog.bas", "PRINT 1\r\n");
  auto result = RunQbconv("SRC\\PROG.BAS\n", folder.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Transcript("SRC\\PROG.BAS", 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(folder.Read("Src/PROG.TB"), "PRINT 1\r\n");
}

}  // namespace
}  // namespace qbconv
