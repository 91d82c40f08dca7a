// The places of a run where an error can arise, each with the fixed number that an error
// report names ("Error 61  at pgm-ctr: 3120 "): the step in progress when the error came,
// whichever service raised it. Grouped by phase: below 1000 the dialogue, 1xxx loading, 2xxx
// changing, 3xxx saving, 4xxx the report and the end of the run. A number never changes when
// the code moves; a new step takes a new number, and the README and the manual page list
// every one.
#pragma once

#include <span>
#include <string_view>

#include "services/run_error.h"

namespace qbconv {

// The numbered steps of a run.
enum class ErrorPlace : int {
  // The dialogue.
  kStartingTheRun = 100,
  kReadingTheAnswer = 120,
  // Loading.
  kOpeningTheSourceToCount = 1100,
  kCountingALine = 1110,
  kTestingForTheEndWhileCounting = 1120,
  kClosingTheSourceAfterCounting = 1130,
  kSizingTheLineStore = 1200,
  kOpeningTheSourceToLoad = 1300,
  kAnnouncingLoading = 1310,
  kLoadingALine = 1400,
  kLoadingALineBeyondTheCount = 1410,
  kTestingForTheEndWhileLoading = 1420,
  // Changing.
  kAnnouncingChanging = 2000,
  kCopyingALineForItsScan = 2100,
  kTestingForDeclareSub = 2210,
  kTestingForShared = 2220,
  kTestingForScreen13 = 2230,
  kTestingForCall = 2240,
  kTestingForSub = 2250,
  kTestingForEndSub = 2260,
  kRewritingADeclareSubLine = 2310,
  kRemovingShared = 2320,
  kChangingScreen13 = 2330,
  kChangingCallToGosub = 2340,
  kRewritingASubHeading = 2350,
  kChangingEndSubToReturn = 2360,
  // Saving.
  kClosingTheSource = 3000,
  kFormingTheTargetName = 3010,
  kAnnouncingSaving = 3020,
  kCreatingTheTarget = 3110,
  kWritingALineOfTheTarget = 3120,
  // The report and the end of the run.
  kPrintingTheCounts = 4000,
  kPrintingTheNotes = 4100,
  kEndingTheRun = 4200,
};

// One row of the table of places: its number, its phase and what the run was doing there.
struct ErrorPlaceEntry {
  ErrorPlace place;
  std::string_view phase;
  std::string_view doing;
};

// Every place, in the order of its number, as the README and the manual page list them.
std::span<const ErrorPlaceEntry> ErrorPlaces();

// Notes `place` as the step in progress: an error raised from now on reports its number.
inline void MarkPlace(ErrorPlace place) {
  MarkErrorPlace(static_cast<int>(place));
}

}  // namespace qbconv
