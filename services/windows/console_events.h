// The console's control events during a run on Windows. Ctrl+Break and Ctrl+C are the PC's
// break key; closing the console window, logging off and shutting down are a break too. For
// those three the system ends the process as soon as the handler returns, so the handler holds
// it until the run has ended and then ends the process with exit status 0.
#pragma once

namespace qbconv {

// Takes the control events over for a run: from now on they request a break.
void TakeConsoleEvents();
// Marks the run as ended (a held close event lets the process end) and gives the events back.
void GiveBackConsoleEvents();
// True while the events are taken.
bool ConsoleEventsTaken();
// The event handle that a break signals (auto-reset), for waits alongside input; null while
// the events are not taken.
void* BreakSignal();
// How the run answered a control event.
enum class EventAnswer {
  kPassedOn,   // not the run's: the next handler (or the system) takes it
  kBreak,      // a break was requested
  kRunEnded,   // a close, log-off or shutdown: a break was requested and the run has ended
  kStillRuns,  // a close, log-off or shutdown whose run did not end within the hold
};
// Answers control event `event` (CTRL_C_EVENT and the rest) as the run does. For a close,
// log-off or shutdown it waits at most `hold_milliseconds` for the run to end.
EventAnswer AnswerConsoleEvent(unsigned long event, unsigned long hold_milliseconds);

}  // namespace qbconv
