// The phases of a run, called by RunConversion in this order, each exactly once.
#pragma once

#include "conversion/run_state.h"

namespace qbconv {

// Counts the source's lines, sizes the line store, reopens the source, prints an empty line
// and "LOADING", and loads every line; the source stays open as file 1.
void LoadSource(RunState& run);
// Rewrites every stored line by the six rules and counts the finds.
void RewriteLines(RunState& run);
// Closes the source, forms the target name, prints "SAVING" and writes every stored line to
// the target, which stays open for the end of the run.
void SaveTarget(RunState& run);
// Prints the completion line and the six count lines.
void PrintReport(RunState& run);

}  // namespace qbconv
