/*
 * Holds the fixed, read-only table that puts a phase and a description in words beside each
 * numbered step of a run, and hands it out as a span. Marking a step stores only its number and
 * never consults this table, so the texts here have no effect on how a run proceeds.
 */
#include "conversion/error_places.h"

namespace qbconv {

namespace {

using enum ErrorPlace;

// The rows rise by number, which is not always the order of execution: for a line beyond the
// count, LoadLines marks 1410 before it would mark 1400. Nothing ties the rows to the enumerators
// at compile time, so a new step needs its row added here by hand, at the place its number gives
// it.
constexpr ErrorPlaceEntry kPlaces[] = {
    {kStartingTheRun, "dialogue", "starting the run and printing its opening lines"},
    {kReadingTheAnswer, "dialogue", "reading the answer to the prompt"},
    {kOpeningTheSourceToCount, "loading", "opening the source to count its lines"},
    {kCountingALine, "loading", "reading a line of the source to count it"},
    {kTestingForTheEndWhileCounting, "loading", "testing for the end of the source while counting"},
    {kClosingTheSourceAfterCounting, "loading", "closing the source after counting"},
    {kSizingTheLineStore, "loading", "sizing the line store from the count"},
    {kOpeningTheSourceToLoad, "loading", "opening the source again to load it"},
    {kAnnouncingLoading, "loading", "printing LOADING"},
    {kLoadingALine, "loading", "reading a line of the source into the line store"},
    {kLoadingALineBeyondTheCount, "loading", "finding no slot for a line the count did not see"},
    {kTestingForTheEndWhileLoading, "loading", "testing for the end of the source while loading"},
    {kAnnouncingChanging, "changing", "printing CHANGING"},
    {kCopyingALineForItsScan, "changing", "copying a line for its scan"},
    {kTestingForDeclareSub, "changing", "testing for DECLARE SUB"},
    {kTestingForShared, "changing", "testing for SHARED"},
    {kTestingForScreen13, "changing", "testing for SCREEN 13"},
    {kTestingForCall, "changing", "testing for CALL"},
    {kTestingForSub, "changing", "testing for SUB"},
    {kTestingForEndSub, "changing", "testing for END SUB"},
    {kRewritingADeclareSubLine, "changing", "rewriting a DECLARE SUB line"},
    {kRemovingShared, "changing", "removing SHARED"},
    {kChangingScreen13, "changing", "changing SCREEN 13 to SCREEN 7"},
    {kChangingCallToGosub, "changing", "changing CALL to GOSUB"},
    {kRewritingASubHeading, "changing", "rewriting a SUB heading"},
    {kChangingEndSubToReturn, "changing", "changing END SUB to RETURN"},
    {kClosingTheSource, "saving", "closing the source"},
    {kFormingTheTargetName, "saving", "forming the target name"},
    {kAnnouncingSaving, "saving", "printing SAVING"},
    {kCreatingTheTarget, "saving", "creating the target"},
    {kWritingALineOfTheTarget, "saving", "writing a line of the target"},
    {kPrintingTheCounts, "report", "printing the completion line and the counts"},
    {kPrintingTheNotes, "report", "printing the notes and the credit line"},
    {kEndingTheRun, "report", "ending the run"},
};

}  // namespace

// The span views the static array without copying it, so it stays valid for the whole run, and its
// length follows the number of rows.
std::span<const ErrorPlaceEntry> ErrorPlaces() {
  return kPlaces;
}

}  // namespace qbconv
