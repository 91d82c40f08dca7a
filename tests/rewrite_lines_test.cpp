#include "conversion/rewrite_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "conversion/phases.h"
#include "tests/support/run_fixture.h"

namespace qbconv {

// Shows the six counts in failure messages.
void PrintTo(const CaseCounters& counts, std::ostream* out) {
  *out << "{declare " << counts.declare_cases << ", call " << counts.call_cases << ", screen "
       << counts.screen_cases << ", sub " << counts.sub_cases << ", end sub "
       << counts.end_sub_cases << ", shared " << counts.shared_cases << "}";
}

namespace {

using testing::ArmedTrapTest;
using testing::RunFixture;

// One line converted on its own: what it becomes and which counts it raises.
struct LineCase {
  std::string before;
  std::string after;
  CaseCounters counts;
};

class RewriteLinesTest : public ArmedTrapTest {
 protected:
  // Converts each case's line in a run of its own and checks the line and the counts.
  static void ExpectEachConverted(const std::vector<LineCase>& cases) {
    for (const LineCase& line : cases) {
      SCOPED_TRACE("line \"" + line.before + "\"");
      RunFixture fixture;
      fixture.StoreLines({line.before});
      RewriteLines(fixture.run);
      EXPECT_EQ(fixture.Line(1), line.after);
      EXPECT_EQ(fixture.run.counters, line.counts);
    }
  }
};

TEST_F(RewriteLinesTest, EveryLineOfTheWorkedTableComesOutExactly) {
  ExpectEachConverted({
      {"CALL Foo", "GOSUB Foo", {.call_cases = 1}},
      {"x = 1: CALL Draw(1, 2)", "x = 1: GOSUB Draw(1, 2)", {.call_cases = 1}},
      {"RECALL", "REGOSUB", {.call_cases = 1}},
      {"call foo", "call foo", {}},
      {"DIM SHARED X", "DIM X", {.shared_cases = 1}},
      {"COMMON SHARED A, B", "COMMON A, B", {.shared_cases = 1}},
      {"DIM SHARED", "DIM ", {.shared_cases = 1}},
      {"SCREEN 13", "SCREEN 7", {.screen_cases = 1}},
      {"DECLARE SUB Foo ()", "DECLARE = Foo", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB X (a, b)", "DECLARE = X (a,", {.declare_cases = 1, .sub_cases = 1}},
      {"  DECLARE SUB Foo ()", "DECLARE = B Foo", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB ABC", "DECLARE = ", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB X", "DECLARE SUB X", {.sub_cases = 1}},
      {"DECLARE FUNCTION F ()", "DECLARE FUNCTION F ()", {}},
      {"SUB Foo", "Foo:", {.sub_cases = 1}},
      {"SUB Main STATIC", "Main STATIC:", {.sub_cases = 1}},
      {"SUBTOTAL = 1", "OTAL = 1:", {.sub_cases = 1}},
      {"GOSUB 100", "GOSUB 100", {.sub_cases = 1}},
      {"END SUB", "RETURN", {.sub_cases = 1, .end_sub_cases = 1}},
      {"  END SUB", "RETURN", {.sub_cases = 1, .end_sub_cases = 1}},
      {"CALL A: CALL B", "GOSUB A:GOSUBL B", {.call_cases = 2}},
      {"SCREEN 13: CALL Init", "SCREEN 7: CGOSUBInit", {.call_cases = 1, .screen_cases = 1}},
      {"DECLARE SUB A: CALL B",
       "DECLARE = A: CAGOSUB",
       {.declare_cases = 1, .call_cases = 1, .sub_cases = 1}},
      {"SUB X: END SUB", "RETURN", {.sub_cases = 2, .end_sub_cases = 1}},
      {"SUB SUBX", "::", {.sub_cases = 2}},
  });
}

TEST_F(RewriteLinesTest, PatternsMatchOnlyWholeUpperCaseAndWhollyInsideTheLine) {
  ExpectEachConverted({
      {"", "", {}},
      {"X = 1: SCREEN 13", "X = 1: SCREEN 7", {.screen_cases = 1}},
      {"X = 1: END SUB", "RETURN", {.sub_cases = 1, .end_sub_cases = 1}},
      {"X = 1: CALL", "X = 1: GOSUB", {.call_cases = 1}},
      {"CAL", "CAL", {}},
      {"X = 1: SCREEN 1", "X = 1: SCREEN 1", {}},
      {"SU", "SU", {}},
      {"screen 13: Call X: end sub", "screen 13: Call X: end sub", {}},
      {"Declare Sub X ()", "Declare Sub X ()", {}},
      {"dim shared x", "dim shared x", {}},
      {"DECLARE FUNCTION Area! (w!, h!)", "DECLARE FUNCTION Area! (w!, h!)", {}},
      {"SCREEN\t13", "SCREEN\t13", {}},
      {"END\tSUB", "END\tSUB", {.sub_cases = 1}},
      {"DECLARE\tSUB Foo ()", "DECLARE\tSUB Foo ()", {.sub_cases = 1}},
  });
}

TEST_F(RewriteLinesTest, DeclareSubNeedsAStoredLineOfFifteenCharacters) {
  ExpectEachConverted({
      {"DECLARE SUB X", "DECLARE SUB X", {.sub_cases = 1}},
      {"DECLARE SUB XY", "DECLARE SUB XY", {.sub_cases = 1}},
      {"DECLARE SUB XYZ", "DECLARE = ", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB XYZW", "DECLARE = X", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB", "DECLARE SUB", {.sub_cases = 1}},
  });
}

TEST_F(RewriteLinesTest, LaterFindsSpliceAtThePositionsOfTheUnchangedLine) {
  ExpectEachConverted({
      {"CALL A: CALL B: CALL C", "GOSUB A:GOSUBL BGOSUBLL C", {.call_cases = 3}},
      {"DIM SHARED A: DIM SHARED B", "DIM A: DIM SHARED ", {.shared_cases = 2}},
      {"END SUB: CALL X", "RETURNGOSUB", {.call_cases = 1, .sub_cases = 1, .end_sub_cases = 1}},
  });
}

TEST_F(RewriteLinesTest, EveryLineOfTheStoreIsConvertedOnceInOrder) {
  RunFixture fixture;
  fixture.StoreLines({"SUB Draw", "", "CALL Draw", "DECLARE SUB X", "END SUB", "SCREEN 13"});
  RewriteLines(fixture.run);
  const std::vector<std::string> expected = {"Draw:",         "",       "GOSUB Draw",
                                             "DECLARE SUB X", "RETURN", "SCREEN 7"};
  for (int index = 1; index <= 6; ++index) {
    SCOPED_TRACE("line " + std::to_string(index));
    EXPECT_EQ(fixture.Line(index), expected[static_cast<size_t>(index - 1)]);
  }
  EXPECT_EQ(fixture.run.counters,
            (CaseCounters{.call_cases = 1, .screen_cases = 1, .sub_cases = 3, .end_sub_cases = 1}));
  EXPECT_EQ(fixture.run.phase, RunPhase::kChanging);
  EXPECT_EQ(fixture.run.current_line, 6);
  EXPECT_EQ(std::string(fixture.run.work_line.View()), "SCREEN 13");
}

TEST_F(RewriteLinesTest, AResumedDeclareSubLeavesTheTrapArmedAndTheScanGoingOn) {
  RunFixture fixture;
  fixture.StoreLines({"DECLARE SUB X", "DECLARE SUB Y ()"});
  RewriteLines(fixture.run);
  EXPECT_EQ(fixture.Line(1), "DECLARE SUB X");
  EXPECT_EQ(fixture.Line(2), "DECLARE = Y");
  EXPECT_EQ(fixture.run.counters, (CaseCounters{.declare_cases = 1, .sub_cases = 2}));
  EXPECT_EQ(ErrorTrap::Instance().state(), ErrorTrap::State::kArmed);
  EXPECT_EQ(ErrorNumber(), 0);
}

TEST_F(RewriteLinesTest, DeclareRuleOnAShortLineRaisesFiveAndChangesNothing) {
  RunFixture fixture;
  fixture.StoreLines({"DECLARE SUB XY"});
  fixture.run.current_line = 1;
  fixture.run.scan_position = 1;
  EXPECT_EQ(testing::ErrorOf([&] { DeclareRule(fixture.run); }), 5);
  EXPECT_EQ(fixture.Line(1), "DECLARE SUB XY");
  EXPECT_EQ(fixture.run.counters, CaseCounters{});
}

TEST_F(RewriteLinesTest, ErrorFiveOutsideTheChangingPhaseIsNotResumed) {
  RunFixture fixture;
  fixture.StoreLines({"DECLARE SUB X"});
  fixture.run.phase = RunPhase::kSaving;
  fixture.run.current_line = 1;
  AssignText(fixture.pool, fixture.run.work_line, fixture.run.line_store.Element(1));
  EXPECT_EQ(testing::ErrorOf([&] { ScanLine(fixture.run); }), 5);
  EXPECT_EQ(fixture.run.counters, CaseCounters{});
}

TEST_F(RewriteLinesTest, TheScanAsksThePoolForTheRoomOfEveryComparedSubstring) {
  // Lines without a find: the copy of each costs 12 + 8 bytes, and the largest compared
  // substring (11 bytes, for "DECLARE SUB") needs 11 + 8 more for a moment, also where no
  // pattern begins with the line's byte at all.
  struct RoomCase {
    std::string line;
    int room;
    int error;
  };
  const RoomCase cases[] = {
      {"ABCDEFGHIJKL", 20 + 19, 0},
      {"ABCDEFGHIJKL", 20 + 18, 14},
      {"abcdefghijkl", 20 + 19, 0},
      {"abcdefghijkl", 20 + 18, 14},
  };
  for (const RoomCase& room : cases) {
    SCOPED_TRACE(room.line + ", room " + std::to_string(room.room));
    RunFixture fixture;
    fixture.StoreLines({room.line});
    fixture.LeavePoolRoom(room.room);
    EXPECT_EQ(testing::ErrorOf([&] { RewriteLines(fixture.run); }), room.error);
    EXPECT_EQ(fixture.Line(1), room.line);
  }
}

TEST_F(RewriteLinesTest, APoolThatRunsOutWhileARuleAssemblesRaisesFourteen) {
  // "CALL X" and its copy take 14 bytes each; the tests need at most 14 more. GOSUB in
  // Scratch takes 13 and the tail " X" 10 more, which the room of 20 cannot give.
  RunFixture fixture;
  fixture.StoreLines({"CALL X"});
  fixture.LeavePoolRoom(14 + 20);
  EXPECT_EQ(testing::ErrorOf([&] { RewriteLines(fixture.run); }), 14);
  EXPECT_EQ(fixture.Line(1), "CALL X");
  EXPECT_EQ(fixture.run.counters, CaseCounters{});
}

}  // namespace
}  // namespace qbconv
