/*
 * Checks how RewriteLines converts stored source lines, which counts it raises and what pool
 * memory its rules use. Most tests give a table of lines to ExpectEachConverted, which runs each
 * line in its own fixture; others call a rule or ScanLine directly to reach one error. The last
 * test runs each rule beside a plain version of it from the statements namespace, in equally
 * prepared pools, and compares everything OutcomeOf records. Throughout, patterns are found in an
 * unchanged copy of the line, while the rules edit the stored line, so a second find can land on
 * shifted text.
 */
#include "conversion/rewrite_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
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

// The rules as plain statements of the text operations, every text made and copied in
// full: the rules must take and give back the same room as these, in the same order.
namespace statements {

// The line as earlier finds have left it, not the copy being scanned. The view owns nothing, so it
// is asked for again at each use instead of being kept across assignments.
std::string_view Stored(RunState& run) {
  return run.line_store.Element(run.current_line);
}

// The last step of each rule that changes the line: an error raised before it leaves the stored
// line as it was.
void StoreScratch(RunState& run) {
  AssignText(run.line_store, run.current_line, run.scratch);
}

// Builds the part before the scan position, then the insert, then what follows the replaced
// characters. With "x = 1: CALL Draw" and p = 8 that is "x = 1: ", "GOSUB" and " Draw".
void Splice(RunState& run, int replaced, std::string_view insert) {
  const int p = run.scan_position;
  AssignText(run.scratch, Substring(run.pool, Stored(run), 1, p - 1));
  // With nothing to insert the step is left out altogether, so SHARED asks for no room here.
  if (!insert.empty()) AssignText(run.scratch, Concatenate(run.pool, run.scratch, insert));
  {
    // The length asked for is more than is left, so the tail runs to the end of the line; a start
    // beyond the end gives an empty text. The block releases the tail before the line is stored,
    // which matters for where the stored text then lies.
    TextValue tail = Substring(run.pool, Stored(run), p + replaced, TextLength(Stored(run)));
    AssignText(run.scratch, Concatenate(run.pool, run.scratch, tail));
  }
  StoreScratch(run);
}

void Declare(RunState& run) {
  {
    // Drops the first 12 characters and the last 3, wherever the pattern stood. "DECLARE SUB Foo
    // ()" has 18 characters, so 3 are kept from the 13th on: "Foo". Below 15 characters the length
    // is negative, which raises error 5.
    TextValue kept = Substring(run.pool, Stored(run), 13, TextLength(Stored(run)) - 15);
    AssignText(run.scratch, Concatenate(run.pool, literals::kDeclareReplacement, kept));
  }
  StoreScratch(run);
}

void Shared(RunState& run) {
  // Seven characters are the word and the one after it, so "DIM SHARED X" becomes "DIM X" without
  // a double space.
  Splice(run, 7, {});
}

void Screen(RunState& run) {
  Splice(run, 9, literals::kScreen7);
}

void Call(RunState& run) {
  // The insert is one character longer than what it replaces, so the rest of the stored line moves
  // right by one against the scanned copy.
  Splice(run, 4, literals::kGosub);
}

void Sub(RunState& run) {
  // The first three characters are compared in place, their room only asked for.
  std::string_view head = Stored(run).substr(0, 3);
  if (!head.empty()) run.pool.RequireRoom(TextLength(head) + TextPool::kPieceOverhead);
  // Leaves both the line and Scratch alone when the stored line does not begin with SUB, as in
  // "GOSUB 100" or after END SUB has become RETURN.
  if (CompareText(head, literals::kSub) != 0) return;
  // Starts at the fifth character whatever the fourth is, which is why "SUBTOTAL = 1" gives "OTAL
  // = 1:".
  AssignText(run.scratch, Substring(run.pool, Stored(run), 5, TextLength(Stored(run))));
  AssignText(run.scratch, Concatenate(run.pool, run.scratch, literals::kLabelColon));
  StoreScratch(run);
}

void EndSub(RunState& run) {
  // Replaces the whole line, so text before or after END SUB is lost: "X = 1: END SUB" becomes
  // "RETURN".
  AssignText(run.pool, run.scratch, literals::kReturn);
  StoreScratch(run);
}

}  // namespace statements

// One line converted on its own: what it becomes and which counts it raises.
struct LineCase {
  std::string before;
  std::string after;
  // Counts not named in a case stay zero, so {} means that the line raises none.
  CaseCounters counts;
};

class RewriteLinesTest : public ArmedTrapTest {
 protected:
  // Converts each case's line in a run of its own and checks the line and the counts.
  static void ExpectEachConverted(const std::vector<LineCase>& cases) {
    for (const LineCase& line : cases) {
      SCOPED_TRACE("line \"" + line.before + "\"");
      // A fresh run for each case starts with zero counts and a pool free of the texts of earlier
      // cases.
      RunFixture fixture;
      fixture.StoreLines({line.before});
      RewriteLines(fixture.run);
      EXPECT_EQ(fixture.Line(1), line.after);
      EXPECT_EQ(fixture.run.counters, line.counts);
    }
  }
};

// The counts are of finds, not of changes. SUB is also found inside DECLARE SUB, GOSUB and END SUB
// and raises sub_cases there, although its rule then leaves the line alone.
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

// A tab in place of the space breaks a two-word pattern, but the SUB behind it is still found and
// counted.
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

// The padding is lower case, so it cannot complete a pattern, and each line must come back
// unchanged with no count raised. The tails vary how much of the line is left after the miss.
TEST_F(RewriteLinesTest, PatternsBrokenAfterTheirFirstTwoCharactersAreNotFound) {
  // Each near miss at every offset of a line's first words, and with a tail after it.
  const std::string_view near_misses[] = {"DECLARE SUN", "SHAREX",  "SCREEN 12", "CALM",
                                          "SUP",         "END SUX", "DEX",       "SHX",
                                          "SCX",         "CAX",     "SUX",       "ENX"};
  std::vector<LineCase> cases;
  for (std::string_view miss : near_misses) {
    for (size_t offset = 0; offset <= 40; ++offset) {
      for (std::string_view tail : {"", "!", "=1234567"}) {
        std::string line = std::string(offset, 'x') + std::string(miss) + std::string(tail);
        cases.push_back({line, line, {}});
      }
    }
  }
  ExpectEachConverted(cases);
}

TEST_F(RewriteLinesTest, APatternIsFoundAtEveryOffsetOfALongLine) {
  // The pattern, what it leaves of itself and the tail's first character it swallows, and
  // the count it raises.
  struct Find {
    std::string_view pattern;
    std::string_view becomes;
    size_t swallowed;
    CaseCounters counts;
  };
  const Find finds[] = {
      {"CALL", "GOSUB", 0, {.call_cases = 1}},
      {"SHARED", "", 1, {.shared_cases = 1}},
      {"SCREEN 13", "SCREEN 7", 0, {.screen_cases = 1}},
  };
  std::vector<LineCase> cases;
  for (const Find& find : finds) {
    for (size_t offset = 0; offset <= 40; ++offset) {
      for (std::string_view tail : {"", " = 1", " = 1234567890123456"}) {
        const std::string pad(offset, 'x');
        // The limit matters for the empty tail: substr throws when its start lies beyond the end,
        // and SHARED would ask to skip one character of none.
        const std::string_view kept = tail.substr(std::min(find.swallowed, tail.size()));
        cases.push_back({pad + std::string(find.pattern) + std::string(tail),
                         pad + std::string(find.becomes) + std::string(kept), find.counts});
      }
    }
  }
  ExpectEachConverted(cases);
}

// Thirteen characters after the rule's fixed start and end would leave a negative length; fifteen
// leave nothing, hence "DECLARE = ", and sixteen leave one. In the short lines declare_cases stays
// zero, yet the scan goes on and still counts the SUB at position 9.
TEST_F(RewriteLinesTest, DeclareSubNeedsAStoredLineOfFifteenCharacters) {
  ExpectEachConverted({
      {"DECLARE SUB X", "DECLARE SUB X", {.sub_cases = 1}},
      {"DECLARE SUB XY", "DECLARE SUB XY", {.sub_cases = 1}},
      {"DECLARE SUB XYZ", "DECLARE = ", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB XYZW", "DECLARE = X", {.declare_cases = 1, .sub_cases = 1}},
      {"DECLARE SUB", "DECLARE SUB", {.sub_cases = 1}},
  });
}

// In the first line the second CALL is found at 9, but the stored line has grown to "GOSUB A: CALL
// B: CALL C", where 9 is the space before CALL. Four characters from there are replaced, leaving
// an L behind. The third find, at 17, is off by two and leaves two.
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
  // The three SUB finds are in "SUB Draw", "DECLARE SUB X" and "END SUB"; the too short DECLARE
  // SUB adds nothing to declare_cases.
  EXPECT_EQ(fixture.run.counters,
            (CaseCounters{.call_cases = 1, .screen_cases = 1, .sub_cases = 3, .end_sub_cases = 1}));
  EXPECT_EQ(fixture.run.phase, RunPhase::kChanging);
  EXPECT_EQ(fixture.run.current_line, 6);
  // The scanned copy still holds the last line as it was before its rule ran.
  EXPECT_EQ(std::string(fixture.run.work_line.View()), "SCREEN 13");
}

// The first line raises error 5 inside its rule and is resumed. The second must then convert
// normally, and the trap must be ready for another error with the error number back at zero.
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
  // The rule is called without the scan, so the test sets the line and the position that the scan
  // would have set.
  fixture.run.current_line = 1;
  fixture.run.scan_position = 1;
  EXPECT_EQ(testing::ErrorOf([&] { DeclareRule(fixture.run); }), 5);
  EXPECT_EQ(fixture.Line(1), "DECLARE SUB XY");
  EXPECT_EQ(fixture.run.counters, CaseCounters{});
}

// ScanLine is called directly because RewriteLines would put the run into the changing phase,
// where this error is resumed.
TEST_F(RewriteLinesTest, ErrorFiveOutsideTheChangingPhaseIsNotResumed) {
  RunFixture fixture;
  fixture.StoreLines({"DECLARE SUB X"});
  fixture.run.phase = RunPhase::kSaving;
  fixture.run.current_line = 1;
  // The scan looks for patterns in this copy, which has to be filled by hand here.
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
    // The room is set after the line is stored, so only what the conversion itself asks for counts
    // against it.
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
  // The find is not counted when its rule fails, as the count of a too short DECLARE SUB is not.
  EXPECT_EQ(fixture.run.counters, CaseCounters{});
}

// What a rule leaves behind: the error it raised, the stored line, Scratch, where each
// lies, and the pool's free room, holes and top.
struct RuleOutcome {
  // Zero when the rule raised nothing.
  int error;
  std::string line;
  std::string scratch;
  // Offsets from the start of the pool, so that runs in two different pools can be compared; -1
  // stands for an empty text.
  std::ptrdiff_t line_at;
  std::ptrdiff_t scratch_at;
  int free_bytes;
  int holes;
  int top_bytes;
  std::vector<std::ptrdiff_t> probes;  // where texts placed after the rule then lie
  // Compares every member, the probes included, so a rule that gives the right text but places it
  // elsewhere still differs.
  bool operator==(const RuleOutcome&) const = default;
};

void PrintTo(const RuleOutcome& outcome, std::ostream* out) {
  *out << "{error " << outcome.error << ", line \"" << outcome.line << "\" at " << outcome.line_at
       << ", scratch \"" << outcome.scratch << "\" at " << outcome.scratch_at << ", free "
       << outcome.free_bytes << ", holes " << outcome.holes << ", top " << outcome.top_bytes
       << ", probes";
  for (std::ptrdiff_t probe : outcome.probes) *out << " " << probe;
  *out << "}";
}

// Runs `rule` at `position` of `line` in a pool with an earlier Scratch, some small holes
// (or none) and `room` bytes left at the top.
template <typename Rule>
RuleOutcome OutcomeOf(Rule rule, const std::string& line, int position, bool with_holes, int room) {
  RunFixture fixture;
  fixture.StoreLines({line});
  AssignText(fixture.pool, fixture.run.scratch, "old");
  std::vector<TextValue> holes;
  // These are piece sizes with the 8 bytes of overhead included, so the texts are 1, 2, 4 and 7
  // characters long.
  for (int size : with_holes ? std::vector<int>{9, 10, 12, 15} : std::vector<int>{}) {
    holes.push_back(TextValue::Copy(fixture.pool, std::string(static_cast<size_t>(size - 8), 'h')));
    // A small text kept by the fixture after each one separates the pieces, so that they become
    // separate holes when freed.
    fixture.fillers.push_back(TextValue::Copy(fixture.pool, "g"));
  }
  // Frees the texts between the fillers, which opens the holes. This comes before the room is set,
  // so that the room is measured with them in place.
  holes.clear();
  fixture.LeavePoolRoom(room);
  fixture.run.phase = RunPhase::kChanging;
  fixture.run.current_line = 1;
  fixture.run.scan_position = position;
  const int error = testing::ErrorOf([&] { rule(fixture.run); });
  auto place = [&](std::string_view text) {
    return text.empty() ? std::ptrdiff_t{-1} : text.data() - fixture.pool.Data(0);
  };
  const std::string_view stored = fixture.run.line_store.Element(1);
  const std::string_view scratch = fixture.run.scratch.View();
  // Texts of a few sizes placed one after another show how the holes lie.
  std::vector<std::ptrdiff_t> probes;
  std::vector<TextValue> probe_texts;
  for (size_t length : {1, 4, 2, 7, 16, 1, 3}) {
    // Stops at the first size that does not fit, so the number of probes also tells how much room
    // was left.
    if (!fixture.pool.HasRoomFor(static_cast<int>(length) + TextPool::kPieceOverhead)) break;
    probe_texts.push_back(TextValue::Copy(fixture.pool, std::string(length, 'p')));
    probes.push_back(place(probe_texts.back().View()));
  }
  // After an error the texts are left out of the comparison, but their places and the state of the
  // pool still count. The pool's figures are read while the probe texts are still held, alike in
  // both runs.
  return {error,
          error == 0 ? std::string(stored) : std::string(),
          error == 0 ? std::string(scratch) : std::string(),
          place(stored),
          place(scratch),
          fixture.pool.FreeBytes(),
          fixture.pool.HoleCount(),
          fixture.pool.TopBytes(),
          probes};
}

// Sweeping the room byte by byte makes a rule run out at each of its requests in turn. A rule that
// asks for more, asks in another order or releases a text later than its statements do then ends
// with a different outcome at some room.
TEST_F(RewriteLinesTest, EachRuleTakesAndGivesBackTheRoomOfItsStatementsInTheirOrder) {
  struct RuleCase {
    const char* name;
    void (*rule)(RunState&);
    void (*statements)(RunState&);
    std::string line;
    int position;
    std::set<int> errors;  // what the sweep of room sizes raises
  };
  const std::string long_line = "  CALL " + std::string(60, 'x') + " SHARED SCREEN 13 END SUB";
  // The sweep starts with too little room and ends with plenty, so both results must occur. SHARED
  // alone is the exception: the texts before and after it are empty and need no room. A DECLARE
  // SUB line of 14 characters raises 5 at every room, since its length of -1 is refused first.
  const std::set<int> fails_then_fits = {0, 14};
  const RuleCase cases[] = {
      {"CALL", CallRule, statements::Call, "SCREEN 13: CALL Plot0001", 12, fails_then_fits},
      {"CALL at the start", CallRule, statements::Call, "CALL X", 1, fails_then_fits},
      {"CALL at the end", CallRule, statements::Call, "X: CALL", 4, fails_then_fits},
      {"CALL beyond a shorter line", CallRule, statements::Call, "CALL", 9, fails_then_fits},
      {"CALL in a long line", CallRule, statements::Call, long_line, 3, fails_then_fits},
      {"SHARED", SharedRule, statements::Shared, "DIM SHARED Score0001(9)", 5, fails_then_fits},
      {"SHARED alone", SharedRule, statements::Shared, "SHARED", 1, {0}},
      {"SHARED near the end", SharedRule, statements::Shared, "A SHARED", 3, fails_then_fits},
      {"SCREEN 13", ScreenRule, statements::Screen, "SCREEN 13: CALL Plot0001", 1, fails_then_fits},
      {"SCREEN 13 in a long line", ScreenRule, statements::Screen, long_line, 78, fails_then_fits},
      {"SUB", SubRule, statements::Sub, "SUB Plot0001 (x, y) STATIC", 1, fails_then_fits},
      {"SUB alone", SubRule, statements::Sub, "SUB", 1, fails_then_fits},
      {"SUB and one more", SubRule, statements::Sub, "SUB X", 1, fails_then_fits},
      {"SUB not at the start", SubRule, statements::Sub, "END SUB", 5, fails_then_fits},
      {"SUB of a short line", SubRule, statements::Sub, "SU", 1, fails_then_fits},
      {"DECLARE SUB", DeclareRule, statements::Declare, "DECLARE SUB Plot0001 ()", 1,
       fails_then_fits},
      {"DECLARE SUB of 15", DeclareRule, statements::Declare, "DECLARE SUB XYZ", 1,
       fails_then_fits},
      {"DECLARE SUB too short", DeclareRule, statements::Declare, "DECLARE SUB XY", 1, {5}},
      {"END SUB", EndSubRule, statements::EndSub, "END SUB", 1, fails_then_fits},
      {"END SUB in a long line", EndSubRule, statements::EndSub, long_line, 90, fails_then_fits},
  };
  for (const RuleCase& rule_case : cases) {
    std::set<int> errors;
    for (bool with_holes : {false, true}) {
      for (int room = 0; room <= 400; ++room) {
        SCOPED_TRACE(std::string(rule_case.name) + (with_holes ? ", holes" : "") + ", room " +
                     std::to_string(room));
        const std::string& line = rule_case.line;
        const RuleOutcome outcome =
            OutcomeOf(rule_case.rule, line, rule_case.position, with_holes, room);
        EXPECT_EQ(outcome,
                  OutcomeOf(rule_case.statements, line, rule_case.position, with_holes, room));
        errors.insert(outcome.error);
      }
    }
    // Guards the sweep itself: equal outcomes would prove little if the room had not reached both
    // failure and success where both are expected.
    EXPECT_EQ(errors, rule_case.errors) << rule_case.name;
  }
}

}  // namespace
}  // namespace qbconv
