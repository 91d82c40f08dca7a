#include "conversion/run_conversion.h"

#include <gtest/gtest.h>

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

TEST(RunConversion, UnhandledErrorsEndWithTheOneLineReport) {
  struct Case {
    const char* name;
    const char* typed;
    const char* before_report;  // the dialogue up to the report
    int error;
  } cases[] = {
      {"missing file", "NONE.BAS\n", "\n\nENTER QB FILE TO BE CONVERTED ? NONE.BAS\n\n", 53},
      {"empty name", "\n", "\n\nENTER QB FILE TO BE CONVERTED ? \n\n", 64},
      {"empty source", "EMPTY.BAS\n", "\n\nENTER QB FILE TO BE CONVERTED ? EMPTY.BAS\n\n", 62},
      {"two-character name", "AB\n",
       "\n\nENTER QB FILE TO BE CONVERTED ? AB\n\nLOADING\nCHANGING\n\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    folder.Write("EMPTY.BAS", "");
    folder.Write("AB", "PRINT\r\n");
    auto result = RunQbconv(c.typed, folder.path());
    EXPECT_EQ(result.exit_status, 0);
    std::string prefix =
        std::string(c.before_report) + "Error " + std::to_string(c.error) + "  at pgm-ctr: ";
    ASSERT_EQ(result.output.substr(0, prefix.size()), prefix) << result.output;
    std::string location = result.output.substr(prefix.size());
    ASSERT_GE(location.size(), 2u);
    EXPECT_EQ(location.back(), ' ');  // the report ends in a blank and no line end
    EXPECT_EQ(location.find_first_not_of("0123456789"), location.size() - 1);
  }
}

}  // namespace
}  // namespace qbconv
