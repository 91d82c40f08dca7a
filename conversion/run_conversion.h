// The top of the tool: one run from the start of the console to its end.
//
// How a run ends. Every end is thrown from deep code and caught in RunConversion's nested
// `try` (RunUnderTrap); the catch writes the report where one is due, and every way then
// passes through the same last steps (the tone waited out, the files closed, the display
// given back) to exit status 0:
//
//   thrown             by                               caught         what follows
//   -----------------  -------------------------------  -------------  -----------------------
//   RunError           RaiseError while the trap is     inner try      the report (number,
//                      armed: text, file and console    (RewriteLines  place), then EndRun
//                      operations                       resumes error
//                                                       5 itself)
//   UnhandledRunError  RaiseError while the trap is     inner try      the report, then EndRun
//                      not armed or already handling;
//                      ResumeAt without an error
//   std::bad_alloc     the host refusing memory         inner try      error 7 at the place of
//                      anywhere in the run                             the step, then EndRun
//   std::exception     any other failure of the host    inner try      error 51 at that place,
//                                                                      then EndRun
//   RunEnded           Console::EndRun: the end of the  outer try      the last steps, exit 0
//                      sequence, a break request, each
//                      catch above after its report
//
// Before the run can start, a host that cannot give what the run sets aside gets "Program
// too big to fit in memory" and exit status 0, without the console being opened.
#pragma once

namespace qbconv {

class ConsoleDevice;
class FileSystem;

// Performs the whole run on `device` and `file_system`; returns the exit status (always 0).
int RunConversion(ConsoleDevice& device, FileSystem& file_system);

}  // namespace qbconv
