// The saving phase: the source is closed, the target's name is formed from the source's and
// every stored line is written to the target, which stays open until the run ends.
#pragma once

#include "conversion/run_state.h"

namespace qbconv {

// run.target_name = run.source_name less its last three characters, then "TB"
// (error 5 when the source name has fewer than three characters).
void FormTargetName(RunState& run);
// Writes stored lines 1 to run.line_count to the open target, each with its line end.
void WriteTarget(RunState& run);

}  // namespace qbconv
