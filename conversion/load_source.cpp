// Loading the source: a counting pass, a store sized from the count, and a loading pass.
#include "conversion/error_places.h"
#include "conversion/literal_texts.h"
#include "conversion/phases.h"
#include "services/run_error.h"

namespace qbconv {

namespace {

constexpr int kRecordLength = 128;
// Beyond this count no store can be sized and the overflow error is certain, so counting
// stops here rather than reading the rest of an oversized source.
constexpr int kCountBeyondAnyBound = 32768;

void OpenSource(RunState& run) {
  run.files.OpenFile(literals::kInputMode, kRunFileNumber, run.source_name, kRecordLength);
}

// Reads the source once and gives the number of lines it holds.
int CountSourceLines(RunState& run) {
  MarkPlace(ErrorPlace::kOpeningTheSourceToCount);
  OpenSource(run);
  int count = 0;
  int at_end = 0;
  do {
    MarkPlace(ErrorPlace::kCountingALine);
    // Most lines are counted in bulk; the last of each block, and any line that could fail
    // or end the file, is counted one by one.
    count += run.files.SkipLinesInBlock(kRunFileNumber, kCountBeyondAnyBound - 1 - count);
    run.files.SkipLine(kRunFileNumber);  // only the count matters
    ++count;
    MarkPlace(ErrorPlace::kTestingForTheEndWhileCounting);
    at_end = run.files.AtEndOfFile(kRunFileNumber);
  } while (at_end == 0 && count < kCountBeyondAnyBound);
  MarkPlace(ErrorPlace::kClosingTheSourceAfterCounting);
  run.files.CloseFile(kRunFileNumber);
  return count;
}

// Creates the store with slots 0 to `count` (error 7 for too many, 6 beyond 32,767).
void SizeLineStore(RunState& run, int count) {
  MarkPlace(ErrorPlace::kSizingTheLineStore);
  CreateTextArray(run.line_store, 0, count);
}

// The source gained lines since it was counted: line `index` has no slot.
void RequireSlot(RunState& run, int index) {
  if (index <= run.line_store.Upper()) return;
  MarkPlace(ErrorPlace::kLoadingALineBeyondTheCount);
  RaiseError(ErrorCode::kSubscriptOutOfRange);
}

// Reads every line of the reopened source into slots 1 on.
void LoadLines(RunState& run) {
  int index = 0;
  int at_end = 0;
  do {
    RequireSlot(run, ++index);
    MarkPlace(ErrorPlace::kLoadingALine);
    // As in the count, most lines are loaded in bulk, as far as the last slot.
    index +=
        run.files.ReadLinesInBlock(kRunFileNumber, run.line_store, index, run.line_store.Upper());
    RequireSlot(run, index);
    AssignText(run.line_store, index, run.files.ReadLine(kRunFileNumber));
    MarkPlace(ErrorPlace::kTestingForTheEndWhileLoading);
    at_end = run.files.AtEndOfFile(kRunFileNumber);
  } while (at_end == 0);
  run.line_count = index;
}

}  // namespace

void LoadSource(RunState& run) {
  run.phase = RunPhase::kLoading;
  SizeLineStore(run, CountSourceLines(run));
  MarkPlace(ErrorPlace::kOpeningTheSourceToLoad);
  OpenSource(run);
  MarkPlace(ErrorPlace::kAnnouncingLoading);
  run.console.NewLine();
  run.console.PrintText(literals::kLoading);
  run.console.NewLine();
  LoadLines(run);
}

}  // namespace qbconv
