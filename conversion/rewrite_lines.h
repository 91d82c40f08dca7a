// The changing phase: every stored line is scanned position by position for six fixed
// upper-case constructs, and each find rewrites the stored line and counts itself.
//
// The tests read WorkLine, the line as it was before its scan; the rules cut and splice the
// stored line at positions taken from WorkLine, and no position is ever corrected.
#pragma once

#include "conversion/run_state.h"

namespace qbconv {

// Scans the line at run.current_line from position 1 to the length of run.work_line,
// making the six tests at each position; run.work_line must already hold the line's copy.
void ScanLine(RunState& run);

// "DECLARE SUB": the line becomes "DECLARE = " + its characters from 13 less the last three
// (error 5 when the stored line is shorter than 15 characters).
void DeclareRule(RunState& run);
// "SHARED": the seven characters from the scan position are removed.
void SharedRule(RunState& run);
// "SCREEN 13": the nine characters from the scan position become "SCREEN 7".
void ScreenRule(RunState& run);
// "CALL": the four characters from the scan position become "GOSUB".
void CallRule(RunState& run);
// "SUB": a line beginning with "SUB" loses its first four characters and gains a colon.
void SubRule(RunState& run);
// "END SUB": the whole line becomes "RETURN".
void EndSubRule(RunState& run);

}  // namespace qbconv
