// The run's trap handler: what the run does with each error number that reaches its trap.
#pragma once

#include "conversion/run_state.h"
#include "services/run_error.h"

namespace qbconv {

// True when `error` resumes at the resume point of the scan (error 5 while changing); the
// caller then calls ResumeAt and goes on with the END SUB test. False: the error ends the run
// with its report, so the caller rethrows it.
bool ResumesAtResumePoint(const RunState& run, const RunError& error);

}  // namespace qbconv
