/*
 * Checks the system WaitClock on real pipes: a wait gives the count of ready descriptors, 0 once
 * its deadline passes, or -1 with errno when a signal interrupts it.
 */
#include "services/posix/wait_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/own_signal_handler.h"
#include "tests/support/pipe.h"
#include "tests/support/process.h"

namespace qbconv {
namespace {

using std::chrono::milliseconds;

TEST(WaitClockTest, TheSystemClockAnswersAtOnceWhenInputIsThere) {
  WaitClock& clock = SystemWaitClock();
  testing::Pipe input;
  ASSERT_TRUE(testing::WriteAll(input.ends[1], "k"));
  // Nothing reads the byte, so the second round still finds the pipe readable.
  for (const WaitClock::TimePoint deadline :
       {WaitClock::kNoDeadline, clock.Now() + std::chrono::hours(1)}) {
    pollfd watch{input.ends[0], POLLIN, 0};
    EXPECT_EQ(clock.WaitForInput(&watch, 1, deadline), 1);
    EXPECT_NE(watch.revents & POLLIN, 0);
  }
}

TEST(WaitClockTest, TheSystemClockWaitsUntilTheDeadlineAndNoLonger) {
  WaitClock& clock = SystemWaitClock();
  testing::Pipe input;
  pollfd watch{input.ends[0], POLLIN, 0};
  // A deadline that has passed is a look without waiting.
  EXPECT_EQ(clock.WaitForInput(&watch, 1, clock.Now() - milliseconds(5)), 0);
  const WaitClock::TimePoint deadline = clock.Now() + milliseconds(20);
  // With 19.6 ms left, the wait may last 19 ms and end 0.6 ms early.
  EXPECT_EQ(clock.WaitForInput(&watch, 1, deadline), 0);
  // Rounded down to the millisecond: less than one may be left.
  EXPECT_GT(clock.Now() + milliseconds(1), deadline);
  const WaitClock::TimePoint later = clock.Now() + milliseconds(20);
  // No such allowance here: WaitUntil must not return early.
  clock.WaitUntil(later);
  EXPECT_GE(clock.Now(), later);
}

TEST(WaitClockTest, ASignalEndsTheSystemClocksWaitWithEintr) {
  // SIGUSR1 ends the process by default, so the handler must precede the sender.
  testing::OwnHandlerOn own(SIGUSR1);  // without SA_RESTART
  testing::Pipe input;
  // With an empty pipe and no deadline, the wait ends through this signal.
  std::thread sender = testing::SignalWhenBlockedIn(SIGUSR1, "poll");
  pollfd watch{input.ends[0], POLLIN, 0};
  const int ready = SystemWaitClock().WaitForInput(&watch, 1, WaitClock::kNoDeadline);
  // Saved before join(), which may change errno.
  const int error = errno;
  sender.join();
  EXPECT_EQ(ready, -1);
  EXPECT_EQ(error, EINTR);
}

}  // namespace
}  // namespace qbconv
