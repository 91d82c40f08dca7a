/*
 * Decides from the error number and the current phase whether the scan resumes.
 */
#include "conversion/run_trap.h"

namespace qbconv {

bool ResumesAtResumePoint(const RunState& run, const RunError& error) {
  return error.number == static_cast<int>(ErrorCode::kIllegalFunctionCall) &&
         run.phase == RunPhase::kChanging;
}

}  // namespace qbconv
