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
std::atomic<bool> taken{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (AnswerConsoleEvent(event, kCloseHold)) {
    case EventAnswer::kPassedOn:
      return FALSE;
    case EventAnswer::kRunEnded:
      // Everything is given back: end with the run's exit status rather than the system's.
      ExitProcess(0);
    case EventAnswer::kBreak:
    case EventAnswer::kStillRuns:
      break;
  }
  return TRUE;
}

}  // namespace

void TakeConsoleEvents() {
  if (taken) return;
  if (break_signal == nullptr) break_signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (run_ended == nullptr) run_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(break_signal);
  ResetEvent(run_ended);
  taken = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void GiveBackConsoleEvents() {
  if (!taken) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  taken = false;
  SetEvent(run_ended);
}

bool ConsoleEventsTaken() {
  return taken;
}

void* BreakSignal() {
  return taken ? break_signal : nullptr;
}

EventAnswer AnswerConsoleEvent(unsigned long event, unsigned long hold_milliseconds) {
  if (!taken) return EventAnswer::kPassedOn;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RequestBreak();
      SetEvent(break_signal);
      return EventAnswer::kBreak;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestBreak();
      SetEvent(break_signal);
      // The run ends at its next look at the break; the display is given back by then.
      if (WaitForSingleObject(run_ended, hold_milliseconds) == WAIT_OBJECT_0) {
        return EventAnswer::kRunEnded;
      }
      return EventAnswer::kStillRuns;
    default:
      return EventAnswer::kPassedOn;
  }
}

}  // namespace qbconv
