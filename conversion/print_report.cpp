/*
 * Prints the closing totals of a run from the counters that the rewrite rules raise, so it gives
 * final figures only after RewriteLines has finished. The counters are only read here.
 */
#include <string_view>

#include "conversion/error_places.h"
#include "conversion/literal_texts.h"
#include "conversion/phases.h"

namespace qbconv {

namespace {

// One count line: the count in list form, directly followed by its text.
void PrintCountLine(Console& console, int count, std::string_view text) {
  console.PrintNumber(count);
  console.PrintText(text);
  console.NewLine();
}

}  // namespace

void PrintReport(RunState& run) {
  run.phase = RunPhase::kReporting;
  // Marked once for the whole report: an error in any of the prints below carries 4000.
  MarkPlace(ErrorPlace::kPrintingTheCounts);
  Console& console = run.console;
  console.NewLine();
  console.PrintText(literals::kAllDone);
  // The first of these three ends the completion line; the other two leave two empty lines before
  // the counts.
  console.NewLine();
  console.NewLine();
  console.NewLine();
  const CaseCounters& counts = run.counters;
  PrintCountLine(console, counts.declare_cases, literals::kDeclareCount);
  PrintCountLine(console, counts.call_cases, literals::kCallCount);
  PrintCountLine(console, counts.screen_cases, literals::kScreenCount);
  PrintCountLine(console, counts.sub_cases, literals::kSubCount);
  PrintCountLine(console, counts.end_sub_cases, literals::kEndSubCount);
  PrintCountLine(console, counts.shared_cases, literals::kSharedCount);
}

}  // namespace qbconv
