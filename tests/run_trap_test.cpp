/*
 * Tabulates when a run may go on at its resume point after an error: phase and number count
 * together, so error 5 outside the changing phase and the other listed errors within it are
 * refused.
 */
#include "conversion/run_trap.h"

#include <gtest/gtest.h>

#include "tests/support/run_fixture.h"

namespace qbconv {
namespace {

TEST(RunTrapTest, OnlyError5WhileChangingResumesTheScan) {
  struct Case {
    const char* name;
    RunPhase phase;
    ErrorCode error;
    bool resumes;
  };
  const Case cases[] = {
      {"error 5 while changing", RunPhase::kChanging, ErrorCode::kIllegalFunctionCall, true},
      {"error 5 while saving (a short name)", RunPhase::kSaving, ErrorCode::kIllegalFunctionCall,
       false},
      {"error 5 while loading", RunPhase::kLoading, ErrorCode::kIllegalFunctionCall, false},
      {"error 14 while changing", RunPhase::kChanging, ErrorCode::kOutOfStringSpace, false},
      {"error 15 while changing", RunPhase::kChanging, ErrorCode::kStringTooLong, false},
  };
  for (const Case& c : cases) {
    testing::RunFixture fixture;
    fixture.run.phase = c.phase;
    // The second value stays 0, so the rows differ in phase and number alone.
    const RunError error{static_cast<int>(c.error), 0};
    EXPECT_EQ(ResumesAtResumePoint(fixture.run, error), c.resumes) << c.name;
  }
}

}  // namespace
}  // namespace qbconv
