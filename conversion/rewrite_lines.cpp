#include "conversion/rewrite_lines.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "conversion/error_places.h"
#include "conversion/literal_texts.h"
#include "conversion/phases.h"
#include "conversion/run_trap.h"
#include "services/run_error.h"

namespace qbconv {

namespace {

// The stored line being converted.
std::string_view StoredLine(const RunState& run) {
  return run.line_store.Element(run.current_line);
}

// Replaces the stored line by a copy of Scratch, the last step of every rewrite.
void StoreScratch(RunState& run) {
  AssignText(run.line_store, run.current_line, run.scratch);
}

// Scratch = the first `keep` characters of the stored line.
void StartScratchWithHead(RunState& run, int keep) {
  AssignText(run.scratch, Substring(run.pool, StoredLine(run), 1, keep));
}

// Scratch = Scratch + `text`.
void AppendToScratch(RunState& run, std::string_view text) {
  AssignText(run.scratch, Concatenate(run.pool, run.scratch, text));
}

// Scratch = Scratch + everything of the stored line from position `from` to its end.
void AppendTailFrom(RunState& run, int from) {
  std::string_view stored = StoredLine(run);
  TextValue tail = Substring(run.pool, stored, from, TextLength(stored));
  AppendToScratch(run, tail);
}

// The stored line with `replaced` characters from the scan position swapped for `insert`.
void SpliceAtScanPosition(RunState& run, int replaced, std::string_view insert) {
  int p = run.scan_position;
  StartScratchWithHead(run, p - 1);
  if (!insert.empty()) AppendToScratch(run, insert);
  AppendTailFrom(run, p + replaced);
  StoreScratch(run);
}

// The six patterns in their test order.
constexpr std::string_view kPatterns[] = {literals::kDeclareSub, literals::kShared,
                                          literals::kScreen13,   literals::kCall,
                                          literals::kSub,        literals::kEndSub};

// The most room one test at a position asks of the pool: its longest pattern and a piece's
// overhead. Every smaller request is met when this one is, so a pool whose top holds this
// much fails no test.
constexpr int MostRoomATestAsks() {
  int longest = 0;
  for (std::string_view pattern : kPatterns)
    longest = std::max(longest, static_cast<int>(pattern.size()));
  return longest + TextPool::kPieceOverhead;
}
constexpr int kMostRoomATestAsks = MostRoomATestAsks();

// For every byte: true when some pattern begins with it. At a position whose byte begins no
// pattern all six tests fail, and only their requests for room could raise an error.
constexpr std::array<bool, 256> PatternStarts() {
  std::array<bool, 256> starts{};
  for (std::string_view pattern : kPatterns) starts[static_cast<unsigned char>(pattern[0])] = true;
  return starts;
}
constexpr std::array<bool, 256> kPatternStarts = PatternStarts();

// The first index from `from` up to `end` whose byte begins a pattern, or `end`.
int NextPatternStart(const char* bytes, int from, int end) {
  while (from < end && !kPatternStarts[static_cast<unsigned char>(bytes[from])]) ++from;
  return from;
}

// True when `pattern` lies at the scan position of WorkLine. The comparison reads WorkLine's
// bytes in place, but the room the compared substring would take is still asked of the pool,
// so that a pool too full for it fails here with error 14. This runs six times at every
// position of every line, so a first byte that differs answers at once while the pool's top
// holds the most any test asks, and no library call is made.
inline bool PatternAtScanPosition(RunState& run, std::string_view pattern, ErrorPlace test) {
  std::string_view work = run.work_line.View();
  int from = run.scan_position - 1;
  int left = TextLength(work) - from;
  if (left <= 0) return false;
  const char* at = work.data() + from;
  if (at[0] != pattern[0] && run.pool.TopBytes() >= kMostRoomATestAsks) return false;
  MarkPlace(test);
  int length = TextLength(pattern);
  int compared = left < length ? left : length;
  run.pool.RequireRoom(compared + TextPool::kPieceOverhead);
  if (compared != length) return false;
  if (at[0] != pattern[0]) return false;
  for (int i = 1; i < length; ++i) {
    if (at[i] != pattern[i]) return false;
  }
  return true;
}

// Scratch = "DECLARE = " + the stored line from position 13, less its last three characters
// (error 5 when the line is shorter than 15 characters, before Scratch is touched).
void AssembleDeclareLine(RunState& run) {
  std::string_view stored = StoredLine(run);
  TextValue kept = Substring(run.pool, stored, 13, TextLength(stored) - 15);
  AssignText(run.scratch, Concatenate(run.pool, literals::kDeclareReplacement, kept));
}

// True when the first three characters of the stored line are "SUB". They are compared in
// place; the room their copy would take, and give back at once, is still asked of the pool.
bool StoredLineBeginsWithSub(RunState& run) {
  std::string_view head = StoredLine(run).substr(0, literals::kSub.size());
  if (!head.empty()) run.pool.RequireRoom(TextLength(head) + TextPool::kPieceOverhead);
  return CompareText(head, literals::kSub) == 0;
}

// The first five tests, in their order; the END SUB test follows separately because the
// trap resumes there.
void TestsBeforeResumePoint(RunState& run) {
  using enum ErrorPlace;
  if (PatternAtScanPosition(run, literals::kDeclareSub, kTestingForDeclareSub)) DeclareRule(run);
  if (PatternAtScanPosition(run, literals::kShared, kTestingForShared)) SharedRule(run);
  if (PatternAtScanPosition(run, literals::kScreen13, kTestingForScreen13)) ScreenRule(run);
  if (PatternAtScanPosition(run, literals::kCall, kTestingForCall)) CallRule(run);
  if (PatternAtScanPosition(run, literals::kSub, kTestingForSub)) SubRule(run);
}

}  // namespace

void DeclareRule(RunState& run) {
  MarkPlace(ErrorPlace::kRewritingADeclareSubLine);
  AssembleDeclareLine(run);
  StoreScratch(run);
  ++run.counters.declare_cases;
}

void SharedRule(RunState& run) {
  MarkPlace(ErrorPlace::kRemovingShared);
  SpliceAtScanPosition(run, 7, {});
  ++run.counters.shared_cases;
}

void ScreenRule(RunState& run) {
  MarkPlace(ErrorPlace::kChangingScreen13);
  SpliceAtScanPosition(run, 9, literals::kScreen7);
  ++run.counters.screen_cases;
}

void CallRule(RunState& run) {
  MarkPlace(ErrorPlace::kChangingCallToGosub);
  SpliceAtScanPosition(run, 4, literals::kGosub);
  ++run.counters.call_cases;
}

void SubRule(RunState& run) {
  MarkPlace(ErrorPlace::kRewritingASubHeading);
  if (StoredLineBeginsWithSub(run)) {
    std::string_view stored = StoredLine(run);
    AssignText(run.scratch, Substring(run.pool, stored, 5, TextLength(stored)));
    AppendToScratch(run, literals::kLabelColon);
    StoreScratch(run);
  }
  ++run.counters.sub_cases;
}

void EndSubRule(RunState& run) {
  MarkPlace(ErrorPlace::kChangingEndSubToReturn);
  AssignText(run.pool, run.scratch, literals::kReturn);
  StoreScratch(run);
  ++run.counters.end_sub_cases;
}

void ScanLine(RunState& run) {
  const int scan_end = TextLength(run.work_line);
  const char* work = run.work_line.View().data();
  // The tests only read the pool while no rule runs, so one look at its top serves every
  // position until the next find.
  bool roomy = run.pool.TopBytes() >= kMostRoomATestAsks;
  for (int position = 1; position <= scan_end; ++position) {
    if (roomy) {
      position = NextPatternStart(work, position - 1, scan_end) + 1;
      if (position > scan_end) break;
    }
    run.scan_position = position;
    try {
      TestsBeforeResumePoint(run);
    } catch (const RunError& error) {
      // A DECLARE SUB line shorter than 15 characters: the rule is abandoned, the stored
      // line and its count stay, and the scan goes on with the END SUB test here.
      if (!ResumesAtResumePoint(run, error)) throw;
      ResumeAt();
    }
    if (PatternAtScanPosition(run, literals::kEndSub, ErrorPlace::kTestingForEndSub)) {
      EndSubRule(run);
    }
    roomy = run.pool.TopBytes() >= kMostRoomATestAsks;
  }
  run.scan_position = scan_end + 1;
}

void RewriteLines(RunState& run) {
  run.phase = RunPhase::kChanging;
  // The loop stops after the line at LineCount; an empty store is left alone rather than
  // walked past its end.
  run.current_line = 0;
  while (run.current_line < run.line_count) {
    ++run.current_line;
    MarkPlace(ErrorPlace::kCopyingALineForItsScan);
    AssignText(run.pool, run.work_line, StoredLine(run));
    ScanLine(run);
  }
}

}  // namespace qbconv
