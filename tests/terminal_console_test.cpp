#include "services/posix/terminal_console.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/console.h"
#include "services/text_pool.h"
#include "tests/support/driven_clock.h"
#include "tests/support/own_signal_handler.h"
#include "tests/support/pseudo_terminal.h"

namespace qbconv {
namespace {

using testing::DrivenClock;
using testing::Modes;
using testing::PseudoTerminal;
using testing::SameModes;

// How long the console waits for the answer to its cursor query, and for the rest of a
// sequence after an Esc.
constexpr std::chrono::milliseconds kCursorQueryTime{300};
constexpr std::chrono::milliseconds kLoneEscTime{50};

TEST(TerminalConsoleTest, PlacesTheScreenByTheTerminalsSizeAndCursor) {
  struct Case {
    const char* name;
    int rows;
    int columns;
    std::string answer;
    int model_row;
    int model_column;
    std::string region;  // empty: line mode, no region; "plain": no sequence after the query
  };
  const Case cases[] = {
      {.name = "80x25, bottom row",
       .rows = 25,
       .columns = 80,
       .answer = "\x1b[25;1R",
       .model_row = 25,
       .model_column = 1,
       .region = "\x1b[1;24r"},
      {.name = "80x25, no answer",
       .rows = 25,
       .columns = 80,
       .answer = "",
       .model_row = 25,
       .model_column = 1,
       .region = "plain"},
      {.name = "large, no answer",
       .rows = 30,
       .columns = 100,
       .answer = "",
       .model_row = 25,
       .model_column = 1,
       .region = "plain"},
      {.name = "large, cursor high up",
       .rows = 40,
       .columns = 100,
       .answer = "\x1b[3;7R",
       .model_row = 3,
       .model_column = 7,
       .region = "\x1b[1;24r"},
      {.name = "large, cursor low",
       .rows = 40,
       .columns = 100,
       .answer = "\x1b[31;1R",
       .model_row = 25,
       .model_column = 1,
       .region = "\x1b[7;30r"},
      {.name = "narrow",
       .rows = 25,
       .columns = 60,
       .answer = "\x1b[25;1R",
       .model_row = 25,
       .model_column = 1,
       .region = ""},
      {.name = "low",
       .rows = 24,
       .columns = 80,
       .answer = "\x1b[10;1R",
       .model_row = 25,
       .model_column = 1,
       .region = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(c.rows, c.columns);
    pty.Type(c.answer);
    // The query waits on a clock of the test's own: an answer typed ahead is there at once
    // (a look at the terminal takes what was typed in), and without one the query's time
    // runs out at once.
    DrivenClock clock;
    ScreenModel screen;
    TerminalConsole console(pty.slave(), pty.slave(), true, clock);
    console.Open(screen);
    EXPECT_EQ(clock.waits(), c.answer.empty()
                                 ? std::vector<std::chrono::milliseconds>{kCursorQueryTime}
                                 : std::vector<std::chrono::milliseconds>{});
    EXPECT_EQ(screen.CursorRow(), c.model_row);
    EXPECT_EQ(screen.CursorColumn(), c.model_column);
    console.Close(screen);
    const std::string output = pty.Output();
    EXPECT_EQ(output.substr(0, 4), "\x1b[6n");
    if (c.region == "plain") {
      EXPECT_EQ(output, "\x1b[6n");
    } else if (c.region.empty()) {
      EXPECT_EQ(output.find("r"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find(c.region), std::string::npos) << output;
      EXPECT_NE(output.find("\x1b[r"), std::string::npos);
    }
  }
}

TEST(TerminalConsoleTest, TerminalsOfTypeDumbOrNoneTakeNoControlSequences) {
  struct Case {
    const char* term;
    bool takes;
  };
  const Case cases[] = {{nullptr, false}, {"", false},     {"dumb", false},
                        {"xterm", true},  {"vt100", true}, {"tmux-256color", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "unset" : c.term);
    EXPECT_EQ(TermTakesControlSequences(c.term), c.takes);
  }
}

TEST(TerminalConsoleTest, ThePlainFormSendsNoEscapeByteAndKeepsTheTerminalsModes) {
  struct Case {
    const char* name;
    bool takes_control_sequences;
    std::string before;  // what the terminal gets before the dialogue
  };
  const Case cases[] = {
      {"a terminal of type dumb", false, ""},
      {"a terminal that does not answer the query", true, "\x1b[6n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeBreakRequest();
    PseudoTerminal pty(25, 80);  // its echo is off: the typed line is written by the console
    const termios before = Modes(pty.slave());
    TextPool pool{0};
    DrivenClock clock;  // the unanswered query's time runs out at once
    TerminalConsole device(pty.slave(), pty.slave(), c.takes_control_sequences, clock);
    Console console(device, pool);
    console.StartRun();
    EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
    console.NewLine();
    console.PrintText("HELLO");
    console.NewLine();
    pty.Type("AB\r");
    EXPECT_EQ(console.InputText("NAME").View(), "AB");
    pty.Type("X\n");
    EXPECT_EQ(console.InputText("AGAIN").View(), "X");
    console.PrintText("END");
    console.RestoreDisplay();
    EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
    // The terminal's own output processing turns each line end into CR LF.
    EXPECT_EQ(pty.Output(), c.before + "\r\nHELLO\r\nNAME? AB\r\nAGAIN? X\r\nEND");
    // Only the query waits for a time of its own; the plain form's keys are awaited as long
    // as they take.
    EXPECT_EQ(clock.waits(), c.takes_control_sequences
                                 ? std::vector<std::chrono::milliseconds>{kCursorQueryTime}
                                 : std::vector<std::chrono::milliseconds>{});
  }
}

// The plain form on a terminal of type dumb whose echo is off, so that the console writes
// what is typed itself; the run has started.
class PlainFormTest : public ::testing::Test {
 protected:
  PlainFormTest() {
    TakeBreakRequest();
    console_.StartRun();
  }

  // Everything the terminal got, once the display is given back.
  std::string Shown() {
    console_.RestoreDisplay();
    return pty_.Output();
  }

  PseudoTerminal pty_{25, 80};
  TextPool pool_{0};
  TerminalConsole device_{pty_.slave(), pty_.slave(), /*takes_control_sequences=*/false};
  Console console_{device_, pool_};
};

// Code 7 rings the terminal's bell: one BEL byte as it is written, before the row that holds
// it is written out, and no other byte for it.
TEST_F(PlainFormTest, TheBellRingsOnceAsItIsWritten) {
  console_.PrintText("HI\a");
  console_.NewLine();
  console_.PrintText("END");
  EXPECT_EQ(Shown(), "\aHI\r\nEND");
}

// A cleared screen (code 12, written by the run or typed as the key ♀) starts a new line
// when part of the row is on the terminal already, and what it wiped before it was shown is
// never written.
TEST_F(PlainFormTest, AClearedScreenStartsANewLineAndWritesNothingItWiped) {
  console_.PrintText(
      "GONE\x0c"
      "KEPT");
  console_.NewLine();
  pty_.Type(
      "A\x0c"
      "B\n");
  EXPECT_EQ(console_.InputText("NAME").View(),
            "A\x0c"
            "B");
  EXPECT_EQ(Shown(), "KEPT\r\nNAME? \r\nB\r\n");
}

// The end of the input (Ctrl+D at a line's start here) is Enter: the line typed so far is the
// answer and ends with a line end of its own, and every later answer is empty at once.
TEST_F(PlainFormTest, TheEndOfTheInputIsEnterForEveryAnswerFromThenOn) {
  pty_.Type("CD\x04\x04");  // the first Ctrl+D hands over "CD", the second is the end
  EXPECT_EQ(console_.InputText("ONE").View(), "CD");
  EXPECT_EQ(console_.InputText("TWO").View(), "");
  EXPECT_EQ(console_.InputText("THREE").View(), "");
  EXPECT_EQ(Shown(), "ONE? CD\r\nTWO? \r\nTHREE? \r\n");
}

TEST(TerminalConsoleTest, RawWhileOpenAndRestoredOnClose) {
  PseudoTerminal pty(25, 80);
  pty.Type("\x1b[25;1R");
  const termios before = Modes(pty.slave());
  ScreenModel screen;
  TerminalConsole console(pty.slave(), pty.slave());
  console.Open(screen);
  const termios raw = Modes(pty.slave());
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  screen.Write("\r\rHI");
  console.Show(screen);
  console.Close(screen);
  EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
  const std::string output = pty.Output();
  // The end: colours, region and cursor visibility reset, the cursor after "HI".
  EXPECT_NE(output.find("\x1b[0m\x1b[r\x1b[?25h\x1b[24;3H"), std::string::npos) << output;
}

TEST(TerminalConsoleTest, ReadsKeysAndTheBreakKey) {
  PseudoTerminal pty(25, 80);
  pty.Type("\x1b[25;1R");
  ScreenModel screen;
  DrivenClock clock;
  TerminalConsole console(pty.slave(), pty.slave(), true, clock);
  console.Open(screen);
  ASSERT_TRUE(clock.waits().empty()) << "the answer typed ahead was not there";
  // Esc as the last byte there is: after its time with nothing more, a key of its own.
  pty.Type("a\xe2\x98\xba\r\x1b");
  ASSERT_TRUE(pty.AwaitWaiting(6));
  const std::vector<Key> expected = {Key::Character('a'), Key::Character(1), Key::Enter(),
                                     Key::Esc()};
  for (const Key& key : expected) {
    std::optional<Key> got;
    while (!got) got = console.WaitKey();
    EXPECT_EQ(*got, key);
  }
  EXPECT_EQ(clock.waits(), std::vector<std::chrono::milliseconds>{kLoneEscTime});
  pty.Type(
      "\x1c"
      "b");
  EXPECT_EQ(console.WaitKey(), std::nullopt);
  EXPECT_TRUE(TakeBreakRequest());
  console.DiscardKeys();
  console.Close(screen);
}

TEST(TerminalConsoleTest, ABreakKeyTypedWhileBusyEndsTheRunBeforeTheNextItem) {
  struct Case {
    const char* name;
    void (*next_item)(Console&);
  };
  const Case cases[] = {
      {"PrintText", [](Console& console) { console.PrintText("CHANGING"); }},
      {"PrintNumber", [](Console& console) { console.PrintNumber(12345); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeBreakRequest();
    PseudoTerminal pty(25, 80);
    pty.Type("\x1b[25;1R");
    TextPool pool{0};
    TerminalConsole device(pty.slave(), pty.slave());
    Console console(device, pool);
    console.StartRun();
    console.PrintText("LOADING");
    pty.Type("\x1c");  // while the run is busy: nothing is drawn until the next item
    ASSERT_TRUE(pty.AwaitWaiting(1));
    EXPECT_THROW(c.next_item(console), RunEnded);
    console.RestoreDisplay();
    const std::string output = pty.Output();
    EXPECT_NE(output.find("LOADING"), std::string::npos);
    EXPECT_EQ(output.find("CHANGING"), std::string::npos);
    EXPECT_EQ(output.find("12345"), std::string::npos);
  }
}

TEST(TerminalConsoleTest, KeysTypedWhileBusyKeepTheirOrder) {
  TakeBreakRequest();
  PseudoTerminal pty(25, 80);
  pty.Type("\x1b[25;1R");
  TextPool pool{0};
  TerminalConsole device(pty.slave(), pty.slave());
  Console console(device, pool);
  console.StartRun();
  pty.Type("ab");
  ASSERT_TRUE(pty.AwaitWaiting(2));
  console.PrintText("BUSY");  // reads a and b ahead of the line editor
  pty.Type("c\r");
  EXPECT_EQ(console.InputText("").View(), "abc");
  console.RestoreDisplay();
}

TEST(TerminalConsoleTest, APasteOfAnyLengthEndsItsLineAtItsEnter) {
  struct Case {
    const char* name;
    size_t length;  // the pasted characters before the Enter
  };
  const Case cases[] = {
      {.name = "less than the room for keys", .length = 4095},
      {.name = "the room for keys exactly", .length = 4096},
      {.name = "more than the room", .length = 5000},
      {.name = "several times the room", .length = 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeBreakRequest();
    PseudoTerminal pty(25, 80);
    pty.Type("\x1b[25;1R");
    TextPool pool{0};
    TerminalConsole device(pty.slave(), pty.slave());
    Console console(device, pool);
    console.StartRun();
    // The paste goes in while the line editor reads; should its Enter be lost, the line
    // would never end, and a break after a generous bound ends the wait instead.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread paste([&] {
      pty.TypeAll(std::string(c.length, 'B') + "\rNEXT\r");
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
        kill(getpid(), SIGINT);
      }
    });
    std::string first;
    std::string second;
    try {
      first = std::string(console.InputText("").View());
      second = std::string(console.InputText("").View());
    } catch (const RunEnded&) {
      ADD_FAILURE() << "the line never ended";
    }
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
    paste.join();
    // The line holds its first 255 characters; the keys after the Enter keep their order.
    EXPECT_EQ(first, std::string(Console::kMaxInputLength, 'B'));
    EXPECT_EQ(second, "NEXT");
    console.RestoreDisplay();
  }
}

TEST(TerminalConsoleTest, AnEnterTypedBeforeRawModeIsEnterAndCtrlJAfterItIsCode10) {
  TakeBreakRequest();
  PseudoTerminal pty(25, 80);
  // Typed while the terminal still translated CR into LF, before the console opened.
  // One write: the terminal passes both on together, so the answer is there once the line is.
  pty.Type("P.BAS\r\x1b[25;1R");
  ASSERT_TRUE(pty.AwaitWaiting(6));  // the finished line, its CR turned into LF
  TextPool pool{0};
  TerminalConsole device(pty.slave(), pty.slave());
  Console console(device, pool);
  console.StartRun();
  pty.Type("A\nB\r");  // Ctrl+J at the prompt stays code 10
  ASSERT_EQ(console.InputText("").View(), "P.BAS");
  EXPECT_EQ(console.InputText("").View(), "A\nB");
  console.RestoreDisplay();
}

TEST(TerminalConsoleTest, TerminationSignalsAreBreakRequests) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    PseudoTerminal pty(25, 80);
    pty.Type("\x1b[25;1R");
    ScreenModel screen;
    TerminalConsole console(pty.slave(), pty.slave());
    console.Open(screen);
    raise(signal_number);
    EXPECT_EQ(console.WaitKey(), std::nullopt);
    EXPECT_TRUE(TakeBreakRequest());
    console.Close(screen);
  }
}

TEST(TerminalConsoleTest, EveryWayOutRestoresTheTerminal) {
  struct Case {
    const char* name;
    void (*leave)();
    int signal_number;  // 0: the process exits with status 3
  };
  const Case cases[] = {
      {"SIGQUIT", [] { raise(SIGQUIT); }, SIGQUIT},    {"SIGSEGV", [] { raise(SIGSEGV); }, SIGSEGV},
      {"SIGUSR1", [] { raise(SIGUSR1); }, SIGUSR1},    {"SIGALRM", [] { raise(SIGALRM); }, SIGALRM},
      {"SIGXCPU", [] { raise(SIGXCPU); }, SIGXCPU},    {"abort", [] { std::abort(); }, SIGABRT},
      {"exit without Close", [] { std::exit(3); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(25, 80);
    pty.Type("\x1b[25;1R");
    const termios before = Modes(pty.slave());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScreenModel screen;
      static std::optional<TerminalConsole> console;  // never destroyed before the exit
      console.emplace(pty.slave(), pty.slave());
      console->Open(screen);
      c.leave();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (c.signal_number != 0 && WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), c.signal_number);
    } else if (c.signal_number != 0) {
      // A handler that was there before (a sanitizer's) took the signal on and ended the run.
      EXPECT_NE(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
    EXPECT_NE(pty.Output().find("\x1b[r\x1b[?25h"), std::string::npos);
  }
}

TEST(TerminalConsoleTest, FailedWritesAreNotSignalsWhileOpen) {
  for (int signal_number : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(signal_number);
    testing::OwnHandlerOn own(signal_number);
    PseudoTerminal pty(25, 80);
    pty.Type("\x1b[25;1R");
    ScreenModel screen;
    TerminalConsole console(pty.slave(), pty.slave());
    console.Open(screen);
    EXPECT_EQ(testing::ActionOf(signal_number).sa_handler, SIG_IGN);
    console.Close(screen);
    EXPECT_EQ(testing::ActionOf(signal_number).sa_handler, testing::OwnHandler);
  }
}

TEST(TerminalConsoleTest, DestroyingAnOpenConsoleRestoresTheTerminal) {
  PseudoTerminal pty(25, 80);
  pty.Type("\x1b[25;1R");
  const termios before = Modes(pty.slave());
  {
    ScreenModel screen;
    TerminalConsole console(pty.slave(), pty.slave());
    console.Open(screen);
    EXPECT_FALSE(SameModes(Modes(pty.slave()), before));
  }
  EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
}

TEST(TerminalConsoleTest, WaitForToneLastsAQuarterSecondAfterTheBell) {
  PseudoTerminal pty(25, 80);
  pty.Type("\x1b[25;1R");
  ScreenModel screen;
  TerminalConsole console(pty.slave(), pty.slave());
  console.Open(screen);
  console.WaitForTone();  // no bell yet: nothing to wait for
  screen.Write("\a");
  const auto rung = std::chrono::steady_clock::now();
  console.Show(screen);
  console.WaitForTone();
  EXPECT_GE(std::chrono::steady_clock::now() - rung, std::chrono::milliseconds(240));
  console.Close(screen);
  EXPECT_NE(pty.Output().find('\a'), std::string::npos);
}

TEST(TerminalConsoleTest, TheToneIsAQuarterSecondFromTheBellOnTheConsolesClock) {
  PseudoTerminal pty(25, 80);
  pty.Type("\x1b[25;1R");
  ScreenModel screen;
  DrivenClock clock;
  TerminalConsole console(pty.slave(), pty.slave(), true, clock);
  console.Open(screen);
  const std::size_t waits_before = clock.waits().size();  // none once the answer was there
  console.WaitForTone();                                  // no bell yet
  EXPECT_EQ(clock.waits().size(), waits_before);
  screen.Write("\a");
  const WaitClock::TimePoint rung = clock.Now();
  console.Show(screen);
  console.WaitForTone();
  EXPECT_EQ(clock.Now() - rung, std::chrono::milliseconds(250));
  console.WaitForTone();  // over: no more waiting
  EXPECT_EQ(clock.Now() - rung, std::chrono::milliseconds(250));
  console.Close(screen);
  EXPECT_NE(pty.Output().find('\a'), std::string::npos);
}

}  // namespace
}  // namespace qbconv
