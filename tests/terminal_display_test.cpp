#include "services/terminal_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>

#include "services/line_mirror.h"
#include "services/plain_lines.h"
#include "services/screen_mirror.h"

namespace qbconv {
namespace {

// A form that only writes cells in their colours, for the writing the forms share.
class CellsInColour : public TerminalDisplay {
 public:
  CellsInColour(const ScreenModel& screen, DisplayRoom& room) : TerminalDisplay(screen, room) {}
  using TerminalDisplay::AppendCellsInColour;
  void Paint(std::string& /*out*/) override {}
  void DrawnAfresh(int /*terminal_columns*/, int /*terminal_rows*/) override {}
  void AppendWayOut(std::string& /*out*/) const override {}
};

TEST(TerminalDisplayTest, CellsAreWrittenInRunsOfOneAttributeAndTheDefaultComesBack) {
  struct Case {
    const char* name;
    int first;
    int last;
    std::string expected;
  };
  // Row 1: "ab" in the default attribute, "cd" in yellow on blue, "e" in white on black.
  const Case cases[] = {
      {.name = "the default attribute alone", .first = 1, .last = 2, .expected = "\x1b[0mab"},
      {.name = "another alone", .first = 3, .last = 4, .expected = "\x1b[0;93;44mcd\x1b[0m"},
      {.name = "one cell", .first = 5, .last = 5, .expected = "\x1b[0;97;40me\x1b[0m"},
      {.name = "a run after the default",
       .first = 2,
       .last = 3,
       .expected = "\x1b[0mb\x1b[0;93;44mc\x1b[0m"},
      {.name = "the default after others, a blank the run never wrote",
       .first = 4,
       .last = 6,
       .expected = "\x1b[0;93;44md\x1b[0;97;40me\x1b[0m "},
      {.name = "no cell", .first = 3, .last = 2, .expected = ""},
  };
  ScreenModel screen;
  screen.SetCursor(1, 1);
  screen.Write("ab");
  screen.SetAttribute(0x1E);
  screen.Write("cd");
  screen.SetAttribute(0x0F);
  screen.Write("e");
  DisplayRoom room;
  const CellsInColour form(screen, room);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    form.AppendCellsInColour(out, 1, c.first, c.last);
    EXPECT_EQ(out, c.expected);
  }
}

// Every form rings the bell the same way: once per code 7, with its next paint.
TEST(TerminalDisplayTest, EveryFormRingsEachBellWithItsNextPaintAndTellsItOnce) {
  struct Case {
    const char* name;
    int form;  // 0 the full screen, 1 line mode, 2 plain lines
  };
  const Case cases[] = {
      {.name = "the full screen", .form = 0},
      {.name = "line mode", .form = 1},
      {.name = "plain lines", .form = 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen;
    screen.SetCursor(ScreenModel::kRows, 1);
    DisplayRoom room;
    std::variant<std::monostate, ScreenMirror, LineMirror, PlainLines> form;
    TerminalDisplay* display = nullptr;
    if (c.form == 0) display = &form.emplace<ScreenMirror>(screen, room, 1);
    if (c.form == 1) display = &form.emplace<LineMirror>(screen, room, 40, 10, 1);
    if (c.form == 2) display = &form.emplace<PlainLines>(screen, room, false);
    screen.SetObserver(display);
    EXPECT_FALSE(display->TakeBell());
    screen.Write("\a\a");
    std::string out;
    display->Paint(out);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 2) << out;
    EXPECT_TRUE(display->TakeBell());
    EXPECT_FALSE(display->TakeBell());
    out.clear();
    display->Paint(out);
    EXPECT_EQ(out.find('\a'), std::string::npos);
  }
}

// The forms take turns in one room taken at the start: switching asks the host for no
// memory, and what the form before had not yet painted does not reach the next one.
TEST(TerminalDisplayTest, FormsSwitchInTheRoomTakenAtTheStart) {
  ScreenModel screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  DisplayRoom room;
  room.Reserve();
  const char* events = room.events.data();
  const char* line = room.line.data();
  const char* shown = room.shown.data();
  const ShownRow* above = room.above.data();
  std::variant<std::monostate, ScreenMirror, LineMirror, PlainLines> form;
  std::string out;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    screen.SetObserver(&form.emplace<ScreenMirror>(screen, room, 1));
    screen.Write("FULL\r\n\a");
    out.clear();
    std::get<ScreenMirror>(form).Paint(out);
    screen.Write("\a");  // not painted before the switch
    LineMirror& lines = form.emplace<LineMirror>(screen, room, 40, 10, 1);
    screen.SetObserver(&lines);
    for (int row = 0; row < 30; ++row) screen.Write("a row of line mode\r\n");
    out.clear();
    lines.Paint(out);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    EXPECT_FALSE(lines.TakeBell());
    screen.SetObserver(&form.emplace<PlainLines>(screen, room, false));
    screen.Write("PLAIN\r");
    out.clear();
    std::get<PlainLines>(form).Paint(out);
    EXPECT_EQ(out, "PLAIN\n");
    EXPECT_EQ(room.events.data(), events);
    EXPECT_EQ(room.line.data(), line);
    EXPECT_EQ(room.shown.data(), shown);
    EXPECT_EQ(room.above.data(), above);
  }
  screen.SetObserver(nullptr);
}

}  // namespace
}  // namespace qbconv
