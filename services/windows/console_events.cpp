#include "services/windows/console_events.h"

#include <windows.h>

#include <atomic>

#include "services/console.h"

namespace qbconv {

namespace {

// The system gives a console process about 5 s after a close event, and 20 s at shutdown.
constexpr DWORD kCloseHold = 20000;

HANDLE break_signal = nullptr;  // auto-reset: set by a break, taken by a wait
HANDLE run_ended = nullptr;     // manual-reset: set when the run gives the events back
std::atomic<EventPhase> phase{EventPhase::kBeforeTheRun};
static_assert(std::atomic<EventPhase>::is_always_lock_free);
bool handler_installed = false;  // once installed, the handler stays to the exit

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (AnswerConsoleEvent(event, kCloseHold)) {
    case EventAnswer::kPassedOn:
      return FALSE;
    case EventAnswer::kRunEnded:
      // Everything is given back: end with the run's exit status rather than the system's.
      ExitProcess(0);
    case EventAnswer::kBreak:
    case EventAnswer::kHeld:
    case EventAnswer::kStillRuns:
      break;
  }
  return TRUE;
}

}  // namespace

void TakeConsoleEvents() {
  if (phase == EventPhase::kRun) return;
  if (break_signal == nullptr) break_signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (run_ended == nullptr) run_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(break_signal);
  ResetEvent(run_ended);
  phase = EventPhase::kRun;
  if (!handler_installed) handler_installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void HoldConsoleEvents() {
  if (phase == EventPhase::kRun) phase = EventPhase::kEnding;
}

void GiveBackConsoleEvents() {
  if (phase == EventPhase::kBeforeTheRun) return;
  // The handler stays: a break between here and the exit must not end the process with the
  // system's status.
  phase = EventPhase::kEnding;
  SetEvent(run_ended);
}

bool ConsoleEventsTaken() {
  return phase == EventPhase::kRun;
}

void* BreakSignal() {
  return phase == EventPhase::kRun ? break_signal : nullptr;
}

EventAction ActionForEvent(EventPhase phase_now, unsigned long event) {
  if (phase_now == EventPhase::kBeforeTheRun) return EventAction::kPassOn;
  const bool run = phase_now == EventPhase::kRun;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return run ? EventAction::kRequestBreak : EventAction::kIgnore;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return run ? EventAction::kBreakAndHold : EventAction::kHold;
    default:
      return EventAction::kPassOn;
  }
}

EventAnswer AnswerConsoleEvent(unsigned long event, unsigned long hold_milliseconds) {
  switch (ActionForEvent(phase, event)) {
    case EventAction::kPassOn:
      return EventAnswer::kPassedOn;
    case EventAction::kIgnore:
      return EventAnswer::kHeld;
    case EventAction::kRequestBreak:
      RequestBreak();
      SetEvent(break_signal);
      return EventAnswer::kBreak;
    case EventAction::kBreakAndHold:
      RequestBreak();
      SetEvent(break_signal);
      break;
    case EventAction::kHold:
      break;
  }
  // The run ends at its next look at the break; the display is given back by then.
  if (WaitForSingleObject(run_ended, hold_milliseconds) == WAIT_OBJECT_0) {
    return EventAnswer::kRunEnded;
  }
  return EventAnswer::kStillRuns;
}

}  // namespace qbconv
