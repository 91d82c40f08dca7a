// The top of the tool: one run from the start of the console to its end.
//
// How a run ends. A failure is thrown from deep code and caught in RunConversion's nested
// `try` (RunUnderTrap); the catch writes the report and ends the run in place. The end of the
// sequence ends it in place too, without a throw; only a break request throws RunEnded. Every
// way then passes through the same last steps (the tone waited out, the files closed, the
// display given back) to exit status 0:
//
//   thrown             by                               caught         what follows
//   -----------------  -------------------------------  -------------  -----------------------
//   RunError           RaiseError while the trap is     inner try      the report (number,
//                      armed: text, file and console    (RewriteLines  place), then the end
//                      operations                       resumes error  in place
//                                                       5 itself)
//   UnhandledRunError  RaiseError while the trap is     inner try      the report, then the
//                      not armed or already handling;                  end in place
//                      ResumeAt without an error
//   std::bad_alloc     the host refusing memory         inner try      error 7 at the place of
//                      anywhere in the run                             the step, then the end
//                                                                      in place
//   std::exception     any other failure of the host    inner try      error 51 at that place,
//                                                                      then the end in place
//   RunEnded           Console::EndRun: a break         outer try      the last steps, exit 0
//                      request found by PrintText,
//                      PrintNumber or the key wait
//   (no throw)         the end of the sequence          -              the end in place, the
//                                                                      last steps, exit 0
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
