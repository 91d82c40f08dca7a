/*
 * Checks the error trap through the free functions that arm it, raise into it and resume from it.
 * An armed trap turns an error into RunError and goes to handling; with the trap not armed, or
 * already handling, the error leaves as UnhandledRunError. The trap is one shared instance, so
 * each test starts from a reset and leaves a reset behind.
 */
#include "services/run_error.h"

#include <gtest/gtest.h>

namespace qbconv {
namespace {

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override { trap.Reset(); }
  void TearDown() override { trap.Reset(); }
  ErrorTrap& trap = ErrorTrap::Instance();
};

TEST_F(ErrorTrapTest, NotArmedErrorsCannotBeHandled) {
  EXPECT_EQ(trap.state(), ErrorTrap::State::kNotArmed);
  EXPECT_THROW(RaiseError(53), UnhandledRunError);
  EXPECT_EQ(ErrorNumber(), 53);
}

TEST_F(ErrorTrapTest, ArmedErrorGoesToTheHandlerAndResumes) {
  ArmErrorTrap();
  try {
    RaiseError(ErrorCode::kIllegalFunctionCall);
    FAIL() << "RaiseError returned";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, 5);
    EXPECT_EQ(trap.state(), ErrorTrap::State::kHandling);
    EXPECT_EQ(ErrorNumber(), 5);
  }
  // The resume takes the trap from handling back to armed and the number from 5 to 0, so error 14
  // below needs no second ArmErrorTrap.
  ResumeAt();
  EXPECT_EQ(trap.state(), ErrorTrap::State::kArmed);
  EXPECT_EQ(ErrorNumber(), 0);
  // The next error is handled like the first.
  EXPECT_THROW(RaiseError(14), RunError);
  EXPECT_EQ(ErrorNumber(), 14);
}

TEST_F(ErrorTrapTest, ErrorWhileHandlingEndsTheRunWithTheNewNumber) {
  ArmErrorTrap();
  EXPECT_THROW(RaiseError(5), RunError);
  try {
    RaiseError(61);
    FAIL() << "RaiseError returned";
  } catch (const UnhandledRunError& error) {
    EXPECT_EQ(error.number, 61);
  }
}

TEST_F(ErrorTrapTest, ResumeWithoutAnErrorIsError20) {
  for (bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "armed" : "not armed");
    // Drops what the pass before left, so that both rows start from a trap that handles nothing.
    trap.Reset();
    if (armed) ArmErrorTrap();
    try {
      ResumeAt();
      FAIL() << "ResumeAt returned";
    } catch (const UnhandledRunError& error) {
      EXPECT_EQ(error.number, 20);
    }
  }
}

TEST_F(ErrorTrapTest, AnErrorReportsThePlaceOfTheStepInProgress) {
  // Every way an error leaves: to the armed trap, unhandled, and error 20 of a stray resume.
  struct Case {
    const char* name;
    bool armed;
    void (*raise)();
  };
  const Case cases[] = {
      {"to the armed trap", true, [] { RaiseError(ErrorCode::kDiskFull); }},
      {"with the trap not armed", false, [] { RaiseError(61); }},
      {"a resume with nothing handled", true, [] { ResumeAt(); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (int place : {3120, 1100, 0}) {
      ErrorTrap::Instance().Reset();
      if (row.armed) ArmErrorTrap();
      MarkErrorPlace(place);
      EXPECT_EQ(CurrentErrorPlace(), place);
      // No row uses -1 as a place, so a raise that throws nothing fails the comparison even for
      // place 0.
      int location = -1;
      try {
        row.raise();
      } catch (const RunError& error) {
        location = error.location;
      } catch (const UnhandledRunError& error) {
        location = error.location;
      }
      EXPECT_EQ(location, place);
    }
  }
  ErrorTrap::Instance().Reset();
  EXPECT_EQ(CurrentErrorPlace(), 0);
}

}  // namespace
}  // namespace qbconv
