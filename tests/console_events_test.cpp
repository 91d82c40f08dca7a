// The console's control events on Windows, through the handler's own path (AnswerConsoleEvent,
// which the handler the system calls runs): a break while the run lasts, held from the start
// of its end to the exit, and a close, log-off or shutdown held until the run has ended.
#include "services/windows/console_events.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "services/console.h"

namespace qbconv {
namespace {

TEST(ActionForEvent, EachEventInEachPhase) {
  struct Case {
    const char* name;
    EventPhase phase;
    unsigned long event;
    EventAction action;
  };
  const Case cases[] = {
      {"Ctrl+C before the run", EventPhase::kBeforeTheRun, CTRL_C_EVENT, EventAction::kPassOn},
      {"Ctrl+Break before the run", EventPhase::kBeforeTheRun, CTRL_BREAK_EVENT,
       EventAction::kPassOn},
      {"a close before the run", EventPhase::kBeforeTheRun, CTRL_CLOSE_EVENT, EventAction::kPassOn},
      {"Ctrl+C in the run", EventPhase::kRun, CTRL_C_EVENT, EventAction::kRequestBreak},
      {"Ctrl+Break in the run", EventPhase::kRun, CTRL_BREAK_EVENT, EventAction::kRequestBreak},
      {"a close in the run", EventPhase::kRun, CTRL_CLOSE_EVENT, EventAction::kBreakAndHold},
      {"a log-off in the run", EventPhase::kRun, CTRL_LOGOFF_EVENT, EventAction::kBreakAndHold},
      {"a shutdown in the run", EventPhase::kRun, CTRL_SHUTDOWN_EVENT, EventAction::kBreakAndHold},
      {"an event of no kind the run knows", EventPhase::kRun, 99, EventAction::kPassOn},
      {"Ctrl+C while the run ends", EventPhase::kEnding, CTRL_C_EVENT, EventAction::kIgnore},
      {"Ctrl+Break while the run ends", EventPhase::kEnding, CTRL_BREAK_EVENT,
       EventAction::kIgnore},
      {"a close while the run ends", EventPhase::kEnding, CTRL_CLOSE_EVENT, EventAction::kHold},
      {"a log-off while the run ends", EventPhase::kEnding, CTRL_LOGOFF_EVENT, EventAction::kHold},
      {"a shutdown while the run ends", EventPhase::kEnding, CTRL_SHUTDOWN_EVENT,
       EventAction::kHold},
      {"an unknown event while the run ends", EventPhase::kEnding, 99, EventAction::kPassOn},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ActionForEvent(row.phase, row.event), row.action);
  }
}

class ConsoleEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeBreakRequest();
    TakeConsoleEvents();
  }
  void TearDown() override {
    GiveBackConsoleEvents();
    TakeBreakRequest();
  }
};

TEST_F(ConsoleEventsTest, ABreakInTheRunIsRequestedAndWakesTheKeyWait) {
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    SCOPED_TRACE(event);
    ASSERT_NE(BreakSignal(), nullptr);
    EXPECT_EQ(AnswerConsoleEvent(event, 0), EventAnswer::kBreak);
    EXPECT_TRUE(TakeBreakRequest());
    EXPECT_EQ(WaitForSingleObject(BreakSignal(), 0), WAIT_OBJECT_0);
  }
}

TEST_F(ConsoleEventsTest, BreaksFromTheStartOfTheEndToTheExitDoNothing) {
  HoldConsoleEvents();
  EXPECT_FALSE(ConsoleEventsTaken());
  EXPECT_EQ(BreakSignal(), nullptr);
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(AnswerConsoleEvent(event, 0), EventAnswer::kHeld);
    EXPECT_FALSE(BreakRequested());
  }
  GiveBackConsoleEvents();  // the run has ended; the process has not yet exited
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(AnswerConsoleEvent(event, 0), EventAnswer::kHeld);
    EXPECT_FALSE(BreakRequested());
  }
}

TEST_F(ConsoleEventsTest, ACloseWhileTheRunEndsIsHeldUntilItHasEnded) {
  for (unsigned long event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    TakeConsoleEvents();
    HoldConsoleEvents();
    // The files are not yet closed: the handler does not let the process go.
    EXPECT_EQ(AnswerConsoleEvent(event, 0), EventAnswer::kStillRuns);
    std::atomic<bool> answered{false};
    EventAnswer answer = EventAnswer::kPassedOn;
    std::thread handler([&] {
      answer = AnswerConsoleEvent(event, INFINITE);
      answered = true;
    });
    EXPECT_FALSE(answered);
    GiveBackConsoleEvents();
    handler.join();
    EXPECT_EQ(answer, EventAnswer::kRunEnded);
    EXPECT_FALSE(BreakRequested());  // the run ends by itself: no break is asked of it
    // After the run, until the exit, at once.
    EXPECT_EQ(AnswerConsoleEvent(event, 0), EventAnswer::kRunEnded);
  }
}

TEST_F(ConsoleEventsTest, AnEventOfAnotherKindIsPassedOn) {
  EXPECT_EQ(AnswerConsoleEvent(99, 0), EventAnswer::kPassedOn);
  GiveBackConsoleEvents();
  EXPECT_EQ(AnswerConsoleEvent(99, 0), EventAnswer::kPassedOn);
  EXPECT_FALSE(BreakRequested());
}

}  // namespace
}  // namespace qbconv
