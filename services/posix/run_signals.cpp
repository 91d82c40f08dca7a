// Which signals are held back (blocked) from the start of the program to its exit, and what
// the others do meanwhile. The break signals are SIGINT, SIGTERM, SIGHUP and SIGQUIT.
//
//   state                             held back                  taken by a handler of ours
//   --------------------------------  -------------------------  ------------------------------
//   main, before a run's front end    the break signals          none: a break waits, kept
//   takes the signals                 (HoldBreakSignals)
//   the run (RunSignals::Take up to   none                       SIGINT, SIGTERM (and by the
//   EndBegins)                                                   plan SIGHUP, SIGQUIT) request a
//                                                                break; at a terminal SIGCONT,
//                                                                SIGWINCH, the stop signals and
//                                                                the fatal ones; SIGPIPE and
//                                                                SIGXFSZ are ignored
//   in the stop handler               the stop signals, SIGCONT  (the stop made by the default
//                                                                action, the SIGCONT that ends
//                                                                it looked at by the handler)
//   in the SIGCONT handler            the stop signals, SIGCONT  as in the run
//   waiting in the background for     the stop signals, SIGCONT  as in the run; SIGTTOU stops
//   the foreground (WaitForTheForeground)                        by its default action
//   the end (EndBegins, HoldBreaks,   the break signals          the others as in the run, until
//   up to the exit)                                              GiveBack puts every handler back
//   after GiveBack                    the break signals, as      none of ours: the program exits
//                                     Take found them            with status 0
//
// A terminal that does not answer the cursor query changes plans (GiveBack, Take with the
// plain plan): the break signals are held back in between, so a break then is kept.

#include "services/posix/run_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "services/console.h"
#include "services/posix/console_output.h"

namespace qbconv {

namespace {

// Every signal besides the break signals whose default action ends the process.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGABRT, SIGFPE,  SIGSEGV,   SIGBUS,  SIGSYS,
                                 SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// What the handlers read; plain globals because only a handler of the run's own touches them.
// The wake-up pipe is made by the first wait that has to wait: making one costs the host
// more than the rest of a short run's signal set-up, and a run whose input is there at once
// never needs it.
int wake_pipe[2] = {-1, -1};              // written by the break handler, read by the waits
volatile std::sig_atomic_t wake_fd = -1;  // the pipe's write end, for the handler
// A wake-up came while there was no pipe to carry it: the next wait ends at once.
volatile std::sig_atomic_t wake_pending = 0;
void (*volatile restore_before_fatal)() = nullptr;
void (*volatile on_continue)() = nullptr;
void (*volatile restore_before_stop)() = nullptr;
volatile std::sig_atomic_t resized = 0;    // SIGWINCH came since TakeResized
volatile std::sig_atomic_t continued = 0;  // SIGCONT came since TakeContinued
// The signals that stop the process and can be caught.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction previous_actions[NSIG];  // what each taken signal had before
// The terminal whose foreground the display needs, -1 for none.
volatile std::sig_atomic_t foreground_fd = -1;

// The signals that may stand for the break key, in one set.
sigset_t BreakSignalSet() {
  sigset_t breaks;
  sigemptyset(&breaks);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&breaks, signal_number);
  return breaks;
}

// The stop signals and SIGCONT, in one set: held back while the process stops for its
// terminal, so that it looks at a going on itself.
sigset_t StopAndContinueSet() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kStopSignals) sigaddset(&held, signal_number);
  sigaddset(&held, SIGCONT);
  return held;
}

// True when the process may use the terminal: its process group is the terminal's foreground
// group, or that cannot be told (no controlling terminal).
bool InTheForeground() {
  const int fd = foreground_fd;
  if (fd < 0) return true;
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// Throws away a SIGCONT that waits while blocked: its handler would take the terminal.
void DropWaitingContinue() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction ours {};
  sigaction(SIGCONT, &ignore, &ours);
  sigaction(SIGCONT, &ours, nullptr);
}

// Raises stop signal `signal_number` with its default action and only it let through, so
// that the process stops until SIGCONT (or goes on at once where the stop is discarded); the
// handler and the mask found are put back afterwards.
void StopByDefaultAction(int signal_number) {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(signal_number, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigset_t mask;
  sigprocmask(SIG_UNBLOCK, &only, &mask);
  raise(signal_number);  // the process stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(signal_number, &ours, nullptr);
}

// Stops the process as SIGTTOU's default action does for a job in the background that wants
// its terminal. True once it has gone on; false when it was not stopped (the stop signals of
// a process group that no shell watches are discarded). SIGCONT must be blocked.
bool StopForTheTerminal() {
  DropWaitingContinue();
  StopByDefaultAction(SIGTTOU);
  sigset_t waiting;
  sigpending(&waiting);
  const bool went_on = sigismember(&waiting, SIGCONT) == 1;
  DropWaitingContinue();
  return went_on;
}

// While the process is in the background it changes nothing on the terminal and stops again,
// until a shell brings it to the foreground (or none can). SIGCONT must be blocked.
void StopWhileInTheBackground() {
  while (!InTheForeground()) {
    if (!StopForTheTerminal()) return;
  }
}

// Wakes a key wait through the pipe, so that it looks at what a signal noted; without a
// pipe yet, the wait that makes one ends at once.
void WakeTheWait() {
  const int fd = wake_fd;
  if (fd < 0) {
    wake_pending = 1;
    return;
  }
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

// Makes the wake-up pipe, if none is there, and hands it to the handlers; a wake-up that
// came before is put into it. Where no pipe can be made the waits watch their input alone.
void OpenWakePipe() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  wake_fd = wake_pipe[1];
  // From here on a handler writes into the pipe; a wake-up noted before is moved there.
  if (wake_pending != 0) {
    wake_pending = 0;
    WakeTheWait();
  }
}

void OnBreakSignal(int /*signal_number*/) {
  const int saved_errno = errno;
  RequestBreak();
  WakeTheWait();
  errno = saved_errno;
}

// A signal that ends the process: the display is given back first, then the signal goes on
// to whatever would have handled it.
void OnFatalSignal(int signal_number) {
  if (void (*restore)() = restore_before_fatal) restore();
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  raise(signal_number);
}

void OnContinue(int /*signal_number*/) {
  const int saved_errno = errno;
  StopWhileInTheBackground();
  if (void (*go_on)() = on_continue) go_on();
  continued = 1;
  WakeTheWait();
  errno = saved_errno;
}

void OnResize(int /*signal_number*/) {
  const int saved_errno = errno;
  resized = 1;
  WakeTheWait();
  errno = saved_errno;
}

// A stop signal: the display is given back first, then the process stops as the signal's
// default action has it; once it goes on, the handler is put back.
void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (void (*restore)() = restore_before_stop) restore();
  StopByDefaultAction(signal_number);  // the signal held back again afterwards, as on entry
  // Going on, or not stopped at all (a job whose group no shell watches ignores the stop):
  // the display is taken again either way, once the process is in the foreground.
  StopWhileInTheBackground();
  if (void (*go_on)() = on_continue) go_on();
  continued = 1;
  WakeTheWait();
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, &previous_actions[signal_number]);
}

void PutBack(int signal_number) {
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
}

}  // namespace

bool TakeResized() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

void HoldBreakSignals() {
  const sigset_t breaks = BreakSignalSet();
  sigprocmask(SIG_BLOCK, &breaks, nullptr);
}

void FailedWriteSignals::Ignore() {
  if (ignored_) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t index = 0; index < std::size(kSignals); ++index) {
    sigaction(kSignals[index], &ignore, &previous_[index]);
  }
  ignored_ = true;
}

void FailedWriteSignals::GiveBack() {
  if (!ignored_) return;
  for (size_t index = 0; index < std::size(kSignals); ++index) {
    sigaction(kSignals[index], &previous_[index], nullptr);
  }
  ignored_ = false;
}

void RunSignals::Take(const RunSignalPlan& plan) {
  if (taken_) return;
  wake_pending = 0;
  foreground_fd = plan.foreground_terminal;
  LetConsoleOutputWait();
  hang_up_breaks_ = plan.hang_up_breaks;
  quit_breaks_ = plan.quit_breaks;
  Install(SIGINT, OnBreakSignal, 0);
  Install(SIGTERM, OnBreakSignal, 0);
  if (hang_up_breaks_) Install(SIGHUP, OnBreakSignal, 0);
  if (quit_breaks_) Install(SIGQUIT, OnBreakSignal, 0);
  failed_write_signals_.Ignore();
  continue_taken_ = plan.on_continue != nullptr;
  if (continue_taken_) {
    on_continue = plan.on_continue;
    continued = 0;
    struct sigaction action {};
    action.sa_handler = OnContinue;
    sigemptyset(&action.sa_mask);
    for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
    sigaction(SIGCONT, &action, &previous_actions[SIGCONT]);
  }
  resize_taken_ = plan.follows_resize;
  if (resize_taken_) {
    resized = 0;
    Install(SIGWINCH, OnResize, 0);
  }
  stop_taken_ = plan.restore_before_stop != nullptr;
  if (stop_taken_) {
    restore_before_stop = plan.restore_before_stop;
    for (int signal_number : kStopSignals) {
      // A stop signal ignored before (an orphaned job) stays ignored.
      sigaction(signal_number, nullptr, &previous_actions[signal_number]);
      if (previous_actions[signal_number].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = OnStopSignal;
      action.sa_mask = StopAndContinueSet();
      sigaction(signal_number, &action, nullptr);
    }
  }
  fatal_taken_ = plan.restore_before_fatal != nullptr;
  if (fatal_taken_) {
    restore_before_fatal = plan.restore_before_fatal;
    for (int signal_number : kFatalSignals) {
      if (signal_number == SIGQUIT && quit_breaks_) continue;  // a break instead
      // A signal ignored before stays ignored.
      sigaction(signal_number, nullptr, &previous_actions[signal_number]);
      if (previous_actions[signal_number].sa_handler == SIG_IGN) continue;
      Install(signal_number, OnFatalSignal, SA_NODEFER);
    }
  }
  // Held back by the program until now, so that a break that came during the start-up
  // takes effect here instead of being lost or ending the process.
  const sigset_t breaks = BreakSignalSet();
  sigprocmask(SIG_UNBLOCK, &breaks, &mask_found_);
  taken_ = true;
}

void RunSignals::WaitForTheForeground() {
  if (!taken_) return;
  const sigset_t held = StopAndContinueSet();
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &held, &mask);
  StopWhileInTheBackground();
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void RunSignals::HoldBreaks() {
  if (taken_) HoldBreakSignals();
}

void RunSignals::GiveBack() {
  if (!taken_) return;
  // No break may come between the handlers going and the mask coming back.
  HoldBreakSignals();
  PutBack(SIGINT);
  PutBack(SIGTERM);
  if (hang_up_breaks_) PutBack(SIGHUP);
  if (quit_breaks_) PutBack(SIGQUIT);
  if (fatal_taken_) {
    for (int signal_number : kFatalSignals) {
      if (signal_number == SIGQUIT && quit_breaks_) continue;
      PutBack(signal_number);
    }
    restore_before_fatal = nullptr;
  }
  failed_write_signals_.GiveBack();
  if (continue_taken_) {
    PutBack(SIGCONT);
    on_continue = nullptr;
  }
  if (resize_taken_) PutBack(SIGWINCH);
  if (stop_taken_) {
    for (int signal_number : kStopSignals) PutBack(signal_number);
    restore_before_stop = nullptr;
  }
  wake_fd = -1;
  wake_pending = 0;
  foreground_fd = -1;
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  taken_ = false;
  sigprocmask(SIG_SETMASK, &mask_found_, nullptr);
}

InputWait RunSignals::WaitForInput(int fd, int timeout_ms) {
  const WaitClock::TimePoint deadline = timeout_ms < 0
                                            ? WaitClock::kNoDeadline
                                            : clock_.Now() + std::chrono::milliseconds(timeout_ms);
  if (wake_pipe[0] < 0) {
    // Before the pipe is made: a wake-up noted already ends the wait, and input that is
    // there already needs no pipe.
    if (BreakRequested() || wake_pending != 0) {
      wake_pending = 0;
      return InputWait::kWoken;
    }
    pollfd look = {fd, POLLIN, 0};
    if (clock_.WaitForInput(&look, 1, clock_.Now()) > 0) {
      return BreakRequested() ? InputWait::kWoken : InputWait::kReady;
    }
    OpenWakePipe();
  }
  for (;;) {
    pollfd watch[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = clock_.WaitForInput(watch, wake_pipe[0] >= 0 ? 2 : 1, deadline);
    // Whatever woke the wait, a break requested by now came first and wins.
    if (BreakRequested()) {
      DrainWakeUps();
      return InputWait::kWoken;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return InputWait::kReady;  // let the read report what is wrong
    if (ready == 0) return InputWait::kTimeout;
    if ((watch[1].revents & POLLIN) != 0) {
      DrainWakeUps();
      return InputWait::kWoken;
    }
    return InputWait::kReady;
  }
}

void RunSignals::DrainWakeUps() {
  wake_pending = 0;
  char bytes[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace qbconv
