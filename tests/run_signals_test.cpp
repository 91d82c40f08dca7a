/*
 * Exercises the signal handling of a run with real signals: which ones a plan takes, how a signal
 * ends a wait for input, and what is put back afterwards. The usual order is Take, then a signal
 * and a wait, then GiveBack, which the destructor also does. Where a signal must arrive during a
 * wait, a second thread first watches until the waiting thread is blocked. Break, continue and
 * resize notes are read through free functions and outlive the RunSignals object, so tests clear
 * them or use them up.
 */
#include "services/posix/run_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "services/console.h"
#include "services/posix/console_output.h"
#include "tests/support/driven_clock.h"
#include "tests/support/own_signal_handler.h"
#include "tests/support/pipe.h"
#include "tests/support/process.h"

namespace qbconv {
namespace {

using std::chrono::milliseconds;

using testing::ActionOf;
using testing::own_handler_calls;
using testing::OwnHandler;
using testing::OwnHandlerOn;
using testing::Pipe;
using testing::SignalWhenBlockedIn;

class RunSignalsTest : public ::testing::Test {
 protected:
  // A test may end with a break still noted, as the one with the blocked read does, so the note is
  // dropped on both sides of a test.
  RunSignalsTest() { TakeBreakRequest(); }
  ~RunSignalsTest() override { TakeBreakRequest(); }
};

volatile std::sig_atomic_t continued = 0;
void CountContinue() {
  // Written out because C++20 deprecates the increment operator on a volatile object.
  continued = continued + 1;
}
void DoNothing() {}

TEST_F(RunSignalsTest, ThePlanSaysWhichSignalsAreTakenAndGiveBackPutsThemBack) {
  struct Case {
    const char* name;
    RunSignalPlan plan;
    int signal_number;
    bool taken;
  };
  // The empty plan still takes the two break signals and the two signals of a failed write; the
  // other rows show what each added field brings in.
  const RunSignalPlan kStream{};
  // SIGQUIT is taken here although quit_breaks is not set, and SIGCONT comes with on_continue.
  const RunSignalPlan kTerminal{
      .hang_up_breaks = true, .restore_before_fatal = DoNothing, .on_continue = CountContinue};
  const RunSignalPlan kKeyboard{.hang_up_breaks = true, .quit_breaks = true};
  const RunSignalPlan kScreen{.restore_before_stop = DoNothing, .follows_resize = true};
  const Case cases[] = {
      {"stream: SIGINT", kStream, SIGINT, true},
      {"stream: SIGTERM", kStream, SIGTERM, true},
      {"stream: SIGPIPE", kStream, SIGPIPE, true},
      {"stream: SIGXFSZ", kStream, SIGXFSZ, true},
      {"stream: SIGHUP", kStream, SIGHUP, false},
      {"stream: SIGCONT", kStream, SIGCONT, false},
      {"stream: SIGQUIT", kStream, SIGQUIT, false},
      {"terminal: SIGHUP", kTerminal, SIGHUP, true},
      {"terminal: SIGCONT", kTerminal, SIGCONT, true},
      {"terminal: SIGQUIT", kTerminal, SIGQUIT, true},
      {"terminal: SIGUSR1", kTerminal, SIGUSR1, true},
      {"keyboard: SIGQUIT", kKeyboard, SIGQUIT, true},
      {"keyboard: SIGHUP", kKeyboard, SIGHUP, true},
      {"stream: SIGTSTP", kStream, SIGTSTP, false},
      {"stream: SIGWINCH", kStream, SIGWINCH, false},
      {"screen: SIGTSTP", kScreen, SIGTSTP, true},
      {"screen: SIGTTIN", kScreen, SIGTTIN, true},
      {"screen: SIGTTOU", kScreen, SIGTTOU, true},
      {"screen: SIGWINCH", kScreen, SIGWINCH, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put in before Take, so that giving back means returning this very handler and not just some
    // default. It is declared outside the inner block and so outlives the RunSignals object.
    OwnHandlerOn own(c.signal_number);
    {
      RunSignals signals;
      signals.Take(c.plan);
      const struct sigaction during = ActionOf(c.signal_number);
      EXPECT_EQ(during.sa_handler != OwnHandler, c.taken);
      // With SA_RESTART a blocked read would go on after the handler instead of returning EINTR.
      // Rows that are not taken look at the flags of the test's own handler here.
      EXPECT_EQ(during.sa_flags & SA_RESTART, 0);
      signals.GiveBack();
      EXPECT_EQ(ActionOf(c.signal_number).sa_handler, OwnHandler);
      // One object can take signals again after giving them back; this second time the giving back
      // is left to the destructor.
      signals.Take(c.plan);
    }  // the destructor gives them back too
    EXPECT_EQ(ActionOf(c.signal_number).sa_handler, OwnHandler);
  }
}

TEST_F(RunSignalsTest, FailedWriteSignalsAreIgnoredUntilGivenBack) {
  for (int signal_number : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(signal_number);
    OwnHandlerOn own(signal_number);
    FailedWriteSignals failed_writes;
    failed_writes.Ignore();
    failed_writes.Ignore();  // twice keeps the handler of before, not SIG_IGN
    EXPECT_EQ(ActionOf(signal_number).sa_handler, SIG_IGN);
    failed_writes.GiveBack();
    EXPECT_EQ(ActionOf(signal_number).sa_handler, OwnHandler);
  }
}

TEST_F(RunSignalsTest, BreakSignalsRequestABreakAndWakeTheWait) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Pipe input;
    RunSignals signals;
    signals.Take(RunSignalPlan{.hang_up_breaks = true});
    // The handlers are in place before the sender starts; otherwise the default action of these
    // signals would end the test process.
    std::thread sender = SignalWhenBlockedIn(signal_number, "poll");
    // The wait has no time limit and nothing is written to the pipe, so the signal is what has to
    // end it.
    EXPECT_EQ(signals.WaitForInput(input.ends[0], -1), InputWait::kWoken);
    sender.join();
    EXPECT_TRUE(TakeBreakRequest());
    // A break that came while nobody waited wakes the next wait at once.
    raise(signal_number);
    EXPECT_EQ(signals.WaitForInput(input.ends[0], -1), InputWait::kWoken);
    EXPECT_TRUE(TakeBreakRequest());
    // Drained wake-ups leave the next wait nothing but the empty pipe to look at, and with a time
    // of 0 it reports a timeout.
    signals.DrainWakeUps();
    EXPECT_EQ(signals.WaitForInput(input.ends[0], 0), InputWait::kTimeout);
  }
}

TEST_F(RunSignalsTest, OtherSignalsDoNotEndTheWait) {
  Pipe input;
  RunSignals signals;
  OwnHandlerOn own(SIGUSR2);  // without SA_RESTART: the poll returns early on it
  signals.Take(RunSignalPlan{});
  // The counter is not part of the fixture, so calls from an earlier test would still be in it.
  own_handler_calls = 0;
  // The same thread is named twice: pthread_kill needs the pthread_t, and the check for a blocked
  // call takes the thread id.
  const pthread_t waiter = pthread_self();
  const pid_t waiter_id = testing::ThisThreadId();
  // The signal comes while the wait waits; the key once the handler has run and the wait
  // waits again.
  std::thread sender([&] {
    if (!testing::AwaitBlockedIn(waiter_id, "poll")) return;
    pthread_kill(waiter, SIGUSR2);
    // When the handler has not run by the deadline, the key is still written, so the wait ends and
    // the call count fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (own_handler_calls == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    testing::AwaitBlockedIn(waiter_id, "poll");
    EXPECT_EQ(write(input.ends[1], "k", 1), 1);
  });
  EXPECT_EQ(signals.WaitForInput(input.ends[0], -1), InputWait::kReady);
  sender.join();
  EXPECT_EQ(own_handler_calls, 1);
  EXPECT_FALSE(BreakRequested());
}

TEST_F(RunSignalsTest, GoingOnAfterAStopTakesTheDisplayAgainAndWakesTheWait) {
  Pipe input;
  RunSignals signals;
  continued = 0;
  signals.Take(RunSignalPlan{.on_continue = CountContinue});
  // Clears a continue noted earlier, so that the first take after the wait reports this SIGCONT
  // and the second shows that taking clears the note.
  TakeContinued();
  std::thread sender = SignalWhenBlockedIn(SIGCONT, "poll");
  EXPECT_EQ(signals.WaitForInput(input.ends[0], -1), InputWait::kWoken);
  sender.join();
  EXPECT_EQ(continued, 1);
  EXPECT_TRUE(TakeContinued());
  EXPECT_FALSE(TakeContinued());
  EXPECT_FALSE(BreakRequested());
}

TEST_F(RunSignalsTest, ASignalBeforeTheFirstWaitEndsItAtOnce) {
  // A break, or a SIGCONT to look at, that came while no wait had begun yet.
  struct EarlyCase {
    int signal_number;
    bool breaks;
  };
  for (EarlyCase row : {EarlyCase{SIGINT, true}, EarlyCase{SIGCONT, false}}) {
    SCOPED_TRACE(row.signal_number);
    Pipe input;
    testing::DrivenClock clock;  // a wait that is not woken times out at once
    RunSignals signals(clock);
    // A plan without on_continue leaves SIGCONT alone, and the second row would then have no
    // wake-up to find; a function that does nothing is enough.
    signals.Take(RunSignalPlan{.on_continue = DoNothing});
    raise(row.signal_number);
    EXPECT_EQ(signals.WaitForInput(input.ends[0], 1000), InputWait::kWoken);
    EXPECT_EQ(TakeBreakRequest(), row.breaks);
    // The wake-up is used up: the next wait waits again.
    EXPECT_EQ(signals.WaitForInput(input.ends[0], 0), InputWait::kTimeout);
    signals.GiveBack();
  }
}

TEST_F(RunSignalsTest, TheWaitEndsAfterItsTime) {
  Pipe input;
  testing::DrivenClock clock;
  RunSignals signals(clock);
  signals.Take(RunSignalPlan{});
  const WaitClock::TimePoint start = clock.Now();
  EXPECT_EQ(signals.WaitForInput(input.ends[0], 100), InputWait::kTimeout);
  // The time is read from the driven clock, so it can be compared exactly; real time would allow
  // no more than a lower bound.
  EXPECT_EQ(clock.Now() - start, milliseconds(100));
  // A wait of no time only looks; input that is there ends any wait at once.
  EXPECT_EQ(signals.WaitForInput(input.ends[0], 0), InputWait::kTimeout);
  ASSERT_TRUE(testing::WriteAll(input.ends[1], "k"));
  EXPECT_EQ(signals.WaitForInput(input.ends[0], 100), InputWait::kReady);
  // Still 100: neither the wait of 0 nor the one that found the key moved the clock.
  EXPECT_EQ(clock.Now() - start, milliseconds(100));
}

TEST_F(RunSignalsTest, ABlockedCallReturnsOnABreak) {
  Pipe input;
  RunSignals signals;
  signals.Take(RunSignalPlan{});
  std::atomic<bool> read_ended = false;
  const pthread_t reader = pthread_self();
  const pid_t reader_id = testing::ThisThreadId();
  std::thread sender([&] {
    // A signal sent before the read blocks would run its handler too early, and the read would
    // then sit on the empty pipe.
    if (!testing::AwaitBlockedIn(reader_id, "pipe_read")) return;
    pthread_kill(reader, SIGINT);
    // A read that the break did not end gets a byte in the end, so that the test fails
    // instead of waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!read_ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    if (!read_ended) {
      EXPECT_EQ(write(input.ends[1], "k", 1), 1);
    }
  });
  char byte;
  const ssize_t got = read(input.ends[0], &byte, 1);
  // Saved at once, because the join and the expectations below may change errno.
  const int error = errno;
  // Set before the join, since the sender loops on it and would otherwise write its byte after 20
  // seconds.
  read_ended = true;
  sender.join();
  EXPECT_EQ(got, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_TRUE(BreakRequested());
}

TEST_F(RunSignalsTest, AFatalSignalRestoresFirstAndThenEndsTheProcess) {
  static Pipe restored;  // static: the restore below is a plain function
  // The signal ends the process it hits, so a child takes it and the parent judges the wait status
  // and the byte in the pipe.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static RunSignals signals;
    signals.Take(RunSignalPlan{.restore_before_fatal = [] { WriteAll(restored.ends[1], "R", 1); }});
    raise(SIGUSR2);
    // Reached when the signal did not end the child; the normal exit then fails WIFSIGNALED. _exit
    // skips the exit handlers copied from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR2);
  char byte = 0;
  EXPECT_EQ(read(restored.ends[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'R');
}

// True when `signal_number` is blocked in the calling thread.
bool Blocked(int signal_number) {
  sigset_t mask;
  // With a null new set the first argument has no effect, and the call just reads the mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST_F(RunSignalsTest, BreakSignalsGoThroughOnlyWhileTheRunHoldsItsHandlers) {
  for (const bool held_before : {true, false}) {
    SCOPED_TRACE(held_before ? "held back by the program" : "let through before");
    sigset_t found;
    // Each pass puts this mask back at its end; without that the second pass would find the
    // signals still held from the first.
    pthread_sigmask(SIG_SETMASK, nullptr, &found);
    if (held_before) HoldBreakSignals();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_EQ(Blocked(signal_number), held_before);
    }
    RunSignals signals;
    signals.Take(RunSignalPlan{});
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_FALSE(Blocked(signal_number));
    }
    // The run still has its handlers here, but the break signals are blocked again, whatever the
    // mask was before Take.
    signals.HoldBreaks();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_TRUE(Blocked(signal_number));
    }
    if (held_before) {
      raise(SIGTERM);  // held back: neither a break nor the end of the process
      EXPECT_FALSE(BreakRequested());
    }
    // Giving back restores the mask found by Take: blocked in the first pass, open in the second.
    signals.GiveBack();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      EXPECT_EQ(Blocked(signal_number), held_before);
    }
    if (held_before) {
      // The held SIGTERM is still pending; take it without acting on it.
      sigset_t terminate;
      sigemptyset(&terminate);
      sigaddset(&terminate, SIGTERM);
      int taken = 0;
      // This has to come before the old mask returns: unblocking a pending SIGTERM would deliver
      // it to the action given back, by default the end of the process.
      EXPECT_EQ(sigwait(&terminate, &taken), 0);
      EXPECT_EQ(taken, SIGTERM);
    }
    pthread_sigmask(SIG_SETMASK, &found, nullptr);
  }
}

TEST_F(RunSignalsTest, AResizeIsNotedOnceAndWakesTheWait) {
  testing::Pipe input;
  RunSignals signals;
  signals.Take(RunSignalPlan{.follows_resize = true});
  // Clears a resize noted earlier, so that the first take below reports the one raised here.
  TakeResized();
  raise(SIGWINCH);
  EXPECT_EQ(signals.WaitForInput(input.ends[0], -1), InputWait::kWoken);
  EXPECT_TRUE(TakeResized());
  EXPECT_FALSE(TakeResized());
  EXPECT_FALSE(BreakRequested());
}

}  // namespace
}  // namespace qbconv
