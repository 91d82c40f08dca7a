// The top of the tool: one run from the start of the console to its end.
#pragma once

#include "conversion/run_state.h"
#include "services/run_error.h"

namespace qbconv {

class ConsoleDevice;
class FileSystem;

// Performs the whole run on `device` and `file_system`; returns the exit status (always 0).
int RunConversion(ConsoleDevice& device, FileSystem& file_system);

// The run's trap handler decides: true when `error` resumes at the resume point of the scan
// (error 5 while changing); the caller then calls ResumeAt and goes on with the END SUB test.
// False: the error ends the run with its report, so the caller rethrows it.
bool ResumesAtResumePoint(const RunState& run, const RunError& error);

}  // namespace qbconv
