/*
 * Checks switching a terminal to raw mode and giving it back, using the slave side of a pseudo
 * terminal. EnterRawMode takes the descriptor, but NoteScrollingRegion, NoteFinalCursor,
 * ReenterRawMode and RestoreTerminal do not, so they work on state kept between calls. That is why
 * a successful EnterRawMode is followed by RestoreTerminal before its test ends. Results are
 * judged by the termios settings and by the bytes that reach the other side.
 */
#include "services/posix/terminal_state.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/pseudo_terminal.h"

namespace qbconv {
namespace {

using testing::Modes;
using testing::PseudoTerminal;
using testing::SameModes;

TEST(TerminalStateTest, RawModeTakesKeysByteByByteWithoutTranslation) {
  PseudoTerminal pty(25, 80);
  const termios before = Modes(pty.slave());
  ASSERT_TRUE(EnterRawMode(pty.slave()));
  EXPECT_TRUE(InRawMode());
  const termios raw = Modes(pty.slave());
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  // With VMIN at 1 a read returns as soon as one byte is there, so a single key press is enough.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  RestoreTerminal();
  EXPECT_FALSE(InRawMode());
  EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
}

TEST(TerminalStateTest, TheWayBackResetsWhatTheRunChanged) {
  struct Case {
    const char* name;
    bool region = false;  // a scrolling region was noted
    int cursor_row = 0;   // the final cursor noted; 0: none
    int cursor_column = 0;
    std::string redraw = "";  // what draws the last cell again
    std::string expected;     // what the way back sends
  };
  // The expected order matters: ESC [ r also moves the cursor home, so the final position has to
  // be sent after it, and the redraw starts from that position.
  const Case cases[] = {
      {.name = "nothing noted", .expected = "\x1b[0m\x1b[?25h"},
      {.name = "a scrolling region", .region = true, .expected = "\x1b[0m\x1b[r\x1b[?25h"},
      {.name = "region and cursor",
       .region = true,
       .cursor_row = 24,
       .cursor_column = 3,
       .expected = "\x1b[0m\x1b[r\x1b[?25h\x1b[24;3H"},
      {.name = "cursor only",
       .cursor_row = 7,
       .cursor_column = 80,
       .expected = "\x1b[0m\x1b[?25h\x1b[7;80H"},
      {.name = "the last cell drawn again",
       .region = true,
       .cursor_row = 24,
       .cursor_column = 80,
       .redraw = "\x1b[0mw",
       .expected = "\x1b[0m\x1b[r\x1b[?25h\x1b[24;80H\x1b[0mw"},
      {.name = "line mode: the row written where the cursor stands",
       .redraw = "\r\x1b[Kabc",
       .expected = "\x1b[0m\x1b[?25h\r\x1b[Kabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(25, 80);
    const termios before = Modes(pty.slave());
    ASSERT_TRUE(EnterRawMode(pty.slave()));
    if (c.region) NoteScrollingRegion();
    // The line mode row has a redraw but no cursor, so row 0 is passed and no position sequence
    // may appear in the output.
    if (c.cursor_row > 0 || !c.redraw.empty()) {
      NoteFinalCursor(c.cursor_row, c.cursor_column, c.redraw);
    }
    RestoreTerminal();
    EXPECT_EQ(pty.Output(), c.expected);
    EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
    RestoreTerminal();  // the second time finds nothing to give back
    EXPECT_EQ(pty.Output(), c.expected);
  }
}

TEST(TerminalStateTest, RawModeReturnsAfterTheShellPutItsModesBack) {
  PseudoTerminal pty(25, 80);
  const termios before = Modes(pty.slave());
  ASSERT_TRUE(EnterRawMode(pty.slave()));
  const termios raw = Modes(pty.slave());
  tcsetattr(pty.slave(), TCSANOW, &before);  // what a shell does while the process is stopped
  ReenterRawMode();
  EXPECT_TRUE(SameModes(Modes(pty.slave()), raw));
  RestoreTerminal();
  ReenterRawMode();  // after the way back there is no raw mode to return to
  EXPECT_TRUE(SameModes(Modes(pty.slave()), before));
}

TEST(TerminalStateTest, AnythingButATerminalHasNoRawMode) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A pipe has no termios settings, so the switch has to report failure and must not leave raw
  // mode marked as active.
  EXPECT_FALSE(EnterRawMode(ends[0]));
  EXPECT_FALSE(InRawMode());
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace qbconv
