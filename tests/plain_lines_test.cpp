#include "services/plain_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "services/terminal_display.h"

namespace qbconv {
namespace {

// A prompted line typed on the plain form: the bytes the form sends, with the terminal's echo
// on or off.
TEST(PlainLinesTest, APromptedLineShowsOnceWhetherOrNotTheTerminalEchoes) {
  struct Case {
    const char* name;
    bool echoes;
    bool enter_echoed;  // the line ended by a typed Enter, not by the end of the input
    std::string expected;
  };
  const Case cases[] = {
      // Typed keys are written as they come, a step back is a backspace, and the rest of
      // the row goes out when the cursor leaves it.
      {.name = "echo off", .echoes = false, .enter_echoed = true, .expected = "\nNAME? AB\b \b \n"},
      // The terminal shows what is typed and Enter's line end itself.
      {.name = "echo on", .echoes = true, .enter_echoed = true, .expected = "\nNAME? "},
      // The end of the input ends the line without the terminal's echo of an Enter.
      {.name = "echo on, the end of the input",
       .echoes = true,
       .enter_echoed = false,
       .expected = "\nNAME? \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen;
    screen.SetCursor(ScreenModel::kRows, 1);
    DisplayRoom room;
    PlainLines plain(screen, room, c.echoes);
    screen.SetObserver(&plain);
    std::string out;
    screen.LineEnd();
    screen.Write("NAME? ");
    plain.BeforeKeyWait(out);
    screen.Write("AB");
    plain.BeforeKeyWait(out);
    screen.Write("\x1d \x1d");  // Backspace's step back
    plain.BeforeKeyWait(out);
    plain.LineEntered(c.enter_echoed);
    screen.LineEnd();
    plain.Paint(out);
    plain.Finish(out);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
  }
}

TEST(PlainLinesTest, AClearedScreenStartsANewLineAndTheEndShowsTheRowUpToTheCursor) {
  ScreenModel screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  DisplayRoom room;
  PlainLines plain(screen, room, false);
  screen.SetObserver(&plain);
  std::string out;
  screen.Write("AB");
  plain.BeforeKeyWait(out);
  screen.Write("\x0c");  // code 12 clears the screen
  screen.Write("C\a");
  plain.Finish(out);
  EXPECT_EQ(out, "AB\n\aC");
  EXPECT_TRUE(plain.TakeBell());
  EXPECT_FALSE(plain.TakeBell());
}

}  // namespace
}  // namespace qbconv
