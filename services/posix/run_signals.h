// The run's signals on a POSIX host: the break signals that stand for the PC's break key, the
// wake-up pipe through which they end a key wait, the signals that a failed write raises, and
// for a terminal the signals after which the terminal must be given back first. Both console
// front ends use it; what differs between them is a plan. The console's output, which a break
// cuts short, is console_output.h.
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>

#include "services/posix/wait_clock.h"

namespace qbconv {

// Holds back the signals that may stand for the break key (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// for the whole process: the program does so before anything else, a run lets them through
// while its handlers are in place (RunSignals::Take), and holds them back again once its end
// has begun, so that a break then cannot end the process before it exits with status 0.
void HoldBreakSignals();

// The signals a failed write raises (a pipe whose reader has gone, the file-size limit),
// ignored while a run lasts so that such a write fails as a run-time error instead of ending
// the process.
class FailedWriteSignals {
 public:
  // Ignores the signals, keeping what was set for them before.
  void Ignore();
  // Puts back what was set before Ignore; nothing when they are not ignored.
  void GiveBack();

 private:
  static constexpr int kSignals[] = {SIGPIPE, SIGXFSZ};
  struct sigaction previous_[std::size(kSignals)] = {};
  bool ignored_ = false;
};

// What a front end needs of the run's signals beyond SIGINT and SIGTERM, which always request
// a break.
struct RunSignalPlan {
  // SIGHUP requests a break too: the terminal that would answer the prompt has gone.
  bool hang_up_breaks = false;
  // Gives the display back; run before any other signal whose default action ends the
  // process goes on to end it, then that signal is delivered as before. Must be safe in a
  // signal handler. Null: those signals are left alone.
  void (*restore_before_fatal)() = nullptr;
  // Run on SIGCONT, when a stopped process goes on. Must be safe in a signal handler.
  void (*on_continue)() = nullptr;
  // SIGQUIT requests a break too: Ctrl+\ on a keyboard whose terminal sends it as a signal.
  bool quit_breaks = false;
  // Gives the display back before a stop signal (SIGTSTP, SIGTTIN, SIGTTOU) stops the
  // process as it would have; on SIGCONT the display is to be drawn afresh
  // (TakeContinued). Must be safe in a signal handler. Null: those signals are left alone.
  void (*restore_before_stop)() = nullptr;
  // SIGWINCH is followed: the display is to be drawn afresh in the new size (TakeResized).
  bool follows_resize = false;
  // The terminal the display is on, -1 for none. Gone on (SIGCONT) while the process group is
  // not the terminal's foreground group, the process changes nothing on it and stops again at
  // once with SIGTTOU, until it goes on in the foreground; on_continue runs only then.
  int foreground_terminal = -1;
};

// True once after the terminal's size changed while a run followed it; wakes a key wait.
bool TakeResized();
// True once after the process went on after a stop, while a run takes SIGCONT; wakes a key
// wait.
bool TakeContinued();

// What a wait for input ended with.
enum class InputWait {
  kReady,    // the input can be read
  kTimeout,  // the wait's time ran out
  kWoken,    // a break signal came, or a signal after which the display is drawn afresh
};

// The run's signals, taken over while the object holds them. One run at a time.
class RunSignals {
 public:
  // Its waits for input read and wait on `clock`.
  explicit RunSignals(WaitClock& clock = SystemWaitClock()) : clock_(clock) {}
  ~RunSignals() { GiveBack(); }
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  // Opens the wake-up pipe and installs the handlers of `plan`, without SA_RESTART: a blocked
  // call returns on a break, and every host call of the run retries on EINTR itself. Then
  // lets the break signals through, keeping the signal mask found.
  void Take(const RunSignalPlan& plan);
  // Started in the background of the plan's terminal: stops with SIGTTOU, changing nothing,
  // until the process goes on in the foreground (or at once when no shell can bring it
  // there); a going on meanwhile asks for no drawing afresh.
  void WaitForTheForeground();
  // The end of the run has begun: the break signals are held back from now on.
  void HoldBreaks();
  // Puts back every handler as it was before Take, then the signal mask that Take found (in
  // the program, with the break signals held back until it exits), and closes the wake-up
  // pipe if a wait made one.
  void GiveBack();
  // Waits until `fd` can be read, at most `timeout_ms` on the clock (-1: for ever), or a break
  // signal wakes the wait. Other signals do not end it. A break requested by the time the wait ends
  // wins over input that came with it, the end of the input included.
  InputWait WaitForInput(int fd, int timeout_ms);
  // Forgets the wake-ups of the break signals that came so far.
  void DrainWakeUps();

 private:
  WaitClock& clock_;
  bool taken_ = false;
  bool hang_up_breaks_ = false;
  bool quit_breaks_ = false;
  sigset_t mask_found_{};  // the signal mask when Take let the break signals through
  bool fatal_taken_ = false;
  bool continue_taken_ = false;
  bool stop_taken_ = false;
  bool resize_taken_ = false;
  FailedWriteSignals failed_write_signals_;
};

}  // namespace qbconv
