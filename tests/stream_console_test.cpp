// The stream console front end on every host: the same rules byte for byte, with the break
// taken from the host's own signals (POSIX) or console control events (Windows).
#ifdef _WIN32
#include "services/windows/stream_console.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "services/windows/console_events.h"
#else
#include <csignal>

#include "services/posix/stream_console.h"
#include "tests/support/own_signal_handler.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "services/run_error.h"
#include "tests/support/pipe.h"

namespace qbconv {
namespace {

#ifndef _WIN32
using testing::ActionOf;
using testing::OwnHandler;
using testing::OwnHandlerOn;
#endif
using testing::Pipe;
using testing::ReadAll;
using testing::WriteAll;

// A stream console on pipes: `input` is all of its standard input.
class StreamConsoleTest : public ::testing::Test {
 protected:
  StreamConsoleTest() {
    TakeBreakRequest();
    ErrorTrap::Instance().Reset();
  }

  void Feed(std::string_view input) {
    ASSERT_TRUE(WriteAll(in.ends[1], input));
    in.CloseWrite();
  }
  // Ends the run and returns everything the console wrote.
  std::string Finish() {
    console.RestoreDisplay();
    out.CloseWrite();
    return ReadAll(out.ends[0]);
  }

  Pipe in, out;
  StreamConsole device{in.ends[0], out.ends[1]};
  TextPool pool{0};
  Console console{device, pool};
};

TEST_F(StreamConsoleTest, DialogueComesOutAsCompletedRows) {
  Feed("PROG.BAS\n");
  console.StartRun();
  console.NewLine();
  console.NewLine();
  EXPECT_EQ(console.InputText("ENTER QB FILE TO BE CONVERTED ").View(), "PROG.BAS");
  console.NewLine();
  console.PrintText("LOADING");
  console.NewLine();
  console.PrintText("DONE");
  EXPECT_EQ(Finish(), "\n\nENTER QB FILE TO BE CONVERTED ? PROG.BAS\n\nLOADING\nDONE");
}

TEST_F(StreamConsoleTest, InputBytesBecomeKeys) {
  struct Case {
    const char* name;
    std::string input;
    std::string field;
    std::string output;  // the prompt row as written
  };
  const Case cases[] = {
      {"line feed", "AB\nCD\n", "AB", "? AB\n"},
      {"carriage return", "AB\rCD", "AB", "? AB\n"},
      {"end of input", "AB", "AB", "? AB\n"},
      {"no input", "", "", "? \n"},
      {"backspace leaves a blank cell", "ABC\x08\n", "AB", "? AB \n"},
      {"esc", "ABC\x1bX\n", "X", "? X  \n"},
      {"glyphs", "\x01\x03\x7f\xc8\n", "\x01\x03\x7f\xc8", "? ☺♥⌂╚\n"},
      {"code 0 as a blank", std::string("A\0B\n", 4), std::string("A\0B", 3), "? A B\n"},
      {"tab", "A\tB\n", "A\tB", "? A     B\n"},
      {"bell is silent",
       "A\x07"
       "B\n",
       "A\x07"
       "B",
       "? AB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe case_in, case_out;
    ASSERT_TRUE(WriteAll(case_in.ends[1], c.input));
    case_in.CloseWrite();
    StreamConsole case_device(case_in.ends[0], case_out.ends[1]);
    Console case_console(case_device, pool);
    case_console.StartRun();
    EXPECT_EQ(case_console.InputText("").View(), c.field);
    case_console.RestoreDisplay();
    case_out.CloseWrite();
    EXPECT_EQ(ReadAll(case_out.ends[0]), c.output);
  }
}

TEST_F(StreamConsoleTest, EveryWaitAfterTheEndOfInputIsEnter) {
  Feed("");
  console.StartRun();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device.WaitKey(), Key::Enter());
}

TEST_F(StreamConsoleTest, ABreakThatCameBeforeTheInputWinsOverItAndOverItsEnd) {
  for (const char* input : {"AB\n", ""}) {
    SCOPED_TRACE(input);
    Pipe case_in, case_out;
    ASSERT_TRUE(WriteAll(case_in.ends[1], input));
    case_in.CloseWrite();
    StreamConsole case_device(case_in.ends[0], case_out.ends[1]);
    Console case_console(case_device, pool);
    case_console.StartRun();
    RequestBreak();  // as a signal does, before the wait has seen the bytes or their end
    EXPECT_EQ(case_device.WaitKey(), std::nullopt);
    EXPECT_THROW(case_console.InputText(""), RunEnded);
    case_console.RestoreDisplay();
  }
}

TEST_F(StreamConsoleTest, LastRowGoesOutUpToTheCursorWithoutALineEnd) {
  struct Case {
    const char* name;
    std::string chars;
    std::string output;
  };
  const Case cases[] = {
      {"error report", "\rError 53  at pgm-ctr: 7 ", "\nError 53  at pgm-ctr: 7 "},
      {"cursor stepped back", "ABC\x1d", "AB"},
      {"full row with the wrap pending", std::string(80, 'W'), std::string(80, 'W')},
      {"full row, then one more", std::string(81, 'W'), std::string(80, 'W') + "\nW"},
      {"full row and a line end", std::string(80, 'W') + "\r", std::string(80, 'W') + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe case_in, case_out;
    StreamConsole case_device(case_in.ends[0], case_out.ends[1]);
    Console case_console(case_device, pool);
    case_console.StartRun();
    case_console.WriteChars(c.chars);
    case_console.RestoreDisplay();
    case_out.CloseWrite();
    EXPECT_EQ(ReadAll(case_out.ends[0]), c.output);
  }
}

TEST_F(StreamConsoleTest, CrLfAndCtrlZInTheInputAreKeysLikeAnyOther) {
  // No text mode: a CR LF is two keys and a Ctrl-Z does not end the input.
  Feed(
      "A\x1a"
      "B\r\nC\n");
  console.StartRun();
  EXPECT_EQ(console.InputText("").View(),
            "A\x1a"
            "B");
  EXPECT_EQ(device.WaitKey(), Key::Enter());
  EXPECT_EQ(device.WaitKey(), Key::Character('C'));
  console.NewLine();
  console.WriteChars("END");
  EXPECT_EQ(Finish(), "? A\u2192B\n\nEND");
}

#ifdef _WIN32
// True when the process has a console, the one it was started in or a new one.
bool HaveConsole() {
  auto console_output = [] {
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    CloseHandle(output);
    return true;
  };
  return console_output() || (AllocConsole() && console_output());
}

// Waits up to 10 s for a break request made on another thread.
bool BreakArrives() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!BreakRequested()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(StreamConsoleTest, CtrlBreakWakesTheKeyWaitAndEndsTheRun) {
  console.StartRun();  // the input pipe stays open and empty: a wait would block
  console.PrintText("NAME");
  // The host shows no thread's wait in a way Wine answers, so the break comes once the key
  // wait has been called: whether it has blocked yet or not, the break must end it.
  std::atomic<bool> waiting = false;
  std::thread waiter([&] {
    waiting = true;
    EXPECT_EQ(device.WaitKey(), std::nullopt);
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_EQ(AnswerConsoleEvent(CTRL_BREAK_EVENT, 0), EventAnswer::kBreak);
  waiter.join();
  EXPECT_TRUE(BreakRequested());
  EXPECT_THROW(console.InputText(" "), RunEnded);
  EXPECT_EQ(Finish(), "NAME ? ");  // the prompt stays as typed so far, no line end
}

TEST_F(StreamConsoleTest, CtrlCIsABreakRequestToo) {
  console.StartRun();
  EXPECT_EQ(AnswerConsoleEvent(CTRL_C_EVENT, 0), EventAnswer::kBreak);
  EXPECT_THROW(console.PrintText("LOADING"), RunEnded);
  EXPECT_EQ(Finish(), "");
}

TEST_F(StreamConsoleTest, AGeneratedCtrlBreakReachesTheRun) {
  if (!HaveConsole()) GTEST_SKIP() << "no console to use";
  console.StartRun();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
  EXPECT_TRUE(BreakArrives());
  EXPECT_THROW(console.PrintText("LOADING"), RunEnded);
  EXPECT_EQ(Finish(), "");
}

TEST_F(StreamConsoleTest, CloseLogOffAndShutdownAreABreakThatWaitsForTheEndOfTheRun) {
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    Pipe case_in, case_out;
    StreamConsole case_device(case_in.ends[0], case_out.ends[1]);
    Console case_console(case_device, pool);
    case_console.StartRun();
    case_console.PrintText("LOADING");
    std::atomic<bool> answered{false};
    EventAnswer answer = EventAnswer::kPassedOn;
    std::thread handler([&] {
      answer = AnswerConsoleEvent(event, 20000);
      answered = true;
    });
    ASSERT_TRUE(BreakArrives());
    EXPECT_FALSE(answered);  // held: the system would end the process on the answer
    EXPECT_THROW(case_console.PrintText("CHANGING"), RunEnded);
    case_console.RestoreDisplay();
    handler.join();
    EXPECT_EQ(answer, EventAnswer::kRunEnded);
    case_out.CloseWrite();
    EXPECT_EQ(ReadAll(case_out.ends[0]), "LOADING");
    TakeBreakRequest();
  }
}

TEST_F(StreamConsoleTest, ACloseIsAnsweredAfterTheHoldEvenWhenTheRunGoesOn) {
  console.StartRun();
  EXPECT_EQ(AnswerConsoleEvent(CTRL_CLOSE_EVENT, 0), EventAnswer::kStillRuns);
  EXPECT_TRUE(BreakRequested());
  Finish();
}

// Before the first run the events are the system's (ActionForEvent's table shows it: a process
// that has run once holds them to its exit).
TEST_F(StreamConsoleTest, EventsAreTheRunsWhileItLastsAndHeldFromItsEndToTheExit) {
  console.StartRun();
  EXPECT_TRUE(ConsoleEventsTaken());
  EXPECT_THROW(console.EndRun(), RunEnded);
  // The end has begun: a break does nothing, a close waits for the files to be closed.
  EXPECT_FALSE(ConsoleEventsTaken());
  EXPECT_EQ(AnswerConsoleEvent(CTRL_BREAK_EVENT, 0), EventAnswer::kHeld);
  EXPECT_EQ(AnswerConsoleEvent(CTRL_C_EVENT, 0), EventAnswer::kHeld);
  EXPECT_EQ(AnswerConsoleEvent(CTRL_CLOSE_EVENT, 0), EventAnswer::kStillRuns);
  Finish();
  EXPECT_FALSE(ConsoleEventsTaken());
  EXPECT_EQ(AnswerConsoleEvent(CTRL_BREAK_EVENT, 0), EventAnswer::kHeld);
  EXPECT_EQ(AnswerConsoleEvent(CTRL_CLOSE_EVENT, 0), EventAnswer::kRunEnded);
  EXPECT_FALSE(BreakRequested());
}

TEST(StreamConsoleOnTheConsole, RowsGoToAConsoleOutputAsCharacters) {
  if (!HaveConsole()) GTEST_SKIP() << "no console to use";
  HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &before));
  Pipe in;
  in.CloseWrite();
  {
    StreamConsole device(in.ends[0], screen);
    TextPool pool{0};
    Console console(device, pool);
    console.StartRun();
    console.WriteChars("\x01\xb0\xc8 A\r");
    console.RestoreDisplay();
  }
  wchar_t shown[5] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 5, before.dwCursorPosition, &got));
  EXPECT_EQ(std::wstring(shown, got), L"\u263A\u2591\u255A A");
  CloseHandle(screen);
}
#else
TEST_F(StreamConsoleTest, InterruptWakesTheKeyWaitAndEndsTheRun) {
  console.StartRun();  // the input pipe stays open and empty: a wait would block
  console.PrintText("NAME");
  std::raise(SIGINT);
  EXPECT_TRUE(BreakRequested());
  EXPECT_EQ(device.WaitKey(), std::nullopt);
  EXPECT_THROW(console.InputText(" "), RunEnded);
  EXPECT_EQ(Finish(), "NAME ? ");  // the prompt stays as typed so far, no line end
}

TEST_F(StreamConsoleTest, TerminateIsABreakRequestToo) {
  console.StartRun();
  std::raise(SIGTERM);
  EXPECT_THROW(console.PrintText("LOADING"), RunEnded);
  EXPECT_EQ(Finish(), "");
}

TEST_F(StreamConsoleTest, CloseGivesTheSignalsBack) {
  OwnHandlerOn own_interrupt(SIGINT);
  OwnHandlerOn own_terminate(SIGTERM);
  console.StartRun();
  const struct sigaction during = ActionOf(SIGINT);
  EXPECT_NE(during.sa_handler, OwnHandler);
  EXPECT_EQ(during.sa_flags & SA_RESTART, 0);
  Finish();
  EXPECT_EQ(ActionOf(SIGINT).sa_handler, OwnHandler);
  EXPECT_EQ(ActionOf(SIGTERM).sa_handler, OwnHandler);
}

TEST_F(StreamConsoleTest, FailedWritesAreNotSignalsWhileTheRunLasts) {
  const int signals[] = {SIGPIPE, SIGXFSZ};
  OwnHandlerOn own_pipe(SIGPIPE);
  OwnHandlerOn own_file_size(SIGXFSZ);
  console.StartRun();
  for (int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    EXPECT_EQ(ActionOf(signal_number).sa_handler, SIG_IGN);
  }
  Finish();
  for (int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    EXPECT_EQ(ActionOf(signal_number).sa_handler, OwnHandler);
  }
}

#endif

TEST_F(StreamConsoleTest, ClosedOutputDoesNotEndTheProcess) {
  out.CloseRead();
  console.StartRun();
  console.NewLine();
  console.PrintText("LOST");
  EXPECT_EQ(Finish(), "");
}

}  // namespace
}  // namespace qbconv
