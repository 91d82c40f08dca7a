// The console's control events during a run on Windows. Ctrl+Break and Ctrl+C are the PC's
// break key; closing the console window, logging off and shutting down are a break too. For
// those three the system ends the process as soon as the handler returns, so the handler holds
// it until the run has ended and then ends the process with exit status 0. From the start of
// the run's end to the exit of the process the events stay held: a break does nothing, and a
// close, log-off or shutdown still ends the process with exit status 0.
#pragma once

namespace qbconv {

// Takes the control events over for a run: from now on they request a break.
void TakeConsoleEvents();
// The end of the run has begun: from now on to the exit a break does nothing.
void HoldConsoleEvents();
// Marks the run as ended (a held close event lets the process end); the events stay held.
void GiveBackConsoleEvents();
// True while the events request a break (from TakeConsoleEvents to the end of the run).
bool ConsoleEventsTaken();
// The event handle that a break signals (auto-reset), for waits alongside input; null while
// the events are not taken.
void* BreakSignal();

// Where the process stands for the control events.
enum class EventPhase {
  kBeforeTheRun,  // not taken yet: the system's own handling
  kRun,           // a run lasts: a break is requested
  kEnding,        // the end of the run has begun, or the run has ended: held to the exit
};
// What the handler does with a control event.
enum class EventAction {
  kPassOn,        // not the run's: the next handler (or the system) takes it
  kRequestBreak,  // a break is requested, and the key wait woken
  kIgnore,        // taken and nothing done
  kBreakAndHold,  // a break is requested; the process is held until the run has ended
  kHold,          // the process is held until the run has ended
};
// What the handler does with control event `event` (CTRL_C_EVENT and the rest) in `phase`.
EventAction ActionForEvent(EventPhase phase, unsigned long event);

// How the run answered a control event.
enum class EventAnswer {
  kPassedOn,   // not the run's: the next handler (or the system) takes it
  kBreak,      // a break was requested
  kHeld,       // a break while the run ends: taken, nothing done
  kRunEnded,   // a close, log-off or shutdown, and the run has ended
  kStillRuns,  // a close, log-off or shutdown whose run did not end within the hold
};
// Answers control event `event` as the handler does. For a close, log-off or shutdown it waits
// at most `hold_milliseconds` for the run to end.
EventAnswer AnswerConsoleEvent(unsigned long event, unsigned long hold_milliseconds);

}  // namespace qbconv
