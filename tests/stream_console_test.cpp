#include "services/posix/stream_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "services/run_error.h"
#include "tests/support/own_signal_handler.h"
#include "tests/support/pipe.h"

namespace qbconv {
namespace {

using testing::ActionOf;
using testing::OwnHandler;
using testing::OwnHandlerOn;
using testing::Pipe;
using testing::ReadAll;

// A stream console on pipes: `input` is all of its standard input.
class StreamConsoleTest : public ::testing::Test {
 protected:
  StreamConsoleTest() {
    TakeBreakRequest();
    ErrorTrap::Instance().Reset();
  }

  void Feed(std::string_view input) {
    ASSERT_EQ(write(in.ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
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
    ASSERT_EQ(write(case_in.ends[1], c.input.data(), c.input.size()),
              static_cast<ssize_t>(c.input.size()));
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

TEST_F(StreamConsoleTest, ClosedOutputDoesNotEndTheProcess) {
  out.CloseRead();
  console.StartRun();
  console.NewLine();
  console.PrintText("LOST");
  EXPECT_EQ(Finish(), "");
}

}  // namespace
}  // namespace qbconv
