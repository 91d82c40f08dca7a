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

TEST_F(ErrorTrapTest, TheSamePlaceAlwaysGivesTheSameLocation) {
  ArmErrorTrap();
  auto raise_here = [] { RaiseError(7); };
  int locations[2];
  for (int& location : locations) {
    try {
      raise_here();
    } catch (const RunError& error) {
      location = error.location;
    }
    ResumeAt();
  }
  EXPECT_EQ(locations[0], locations[1]);
  int elsewhere = 0;
  try {
    RaiseError(7);
  } catch (const RunError& error) {
    elsewhere = error.location;
  }
  EXPECT_NE(elsewhere, locations[0]);
  EXPECT_GE(elsewhere, 0);
}

}  // namespace
}  // namespace qbconv
