/*
 * Drives Console with a scripted device, so that keys come from a queue and what is drawn is read
 * back from the screen model. The ConsoleTest fixture holds a device, a text pool and a console
 * with the run already started, and its Input helper plays keys at a prompt and returns the field.
 * The break request and the error trap live outside the console, so the fixture resets both before
 * a test and takes back a leftover break after it.
 */
#include "services/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/run_error.h"
#include "tests/support/raised_error.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_console_device.h"

namespace qbconv {
namespace {

using testing::ErrorOf;
using testing::RowText;
using testing::ScriptedConsoleDevice;

Key Character(char code) {
  return Key::Character(static_cast<uint8_t>(code));
}

std::vector<Key> Typed(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Character(c));
  return keys;
}

std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    TakeBreakRequest();
    ErrorTrap::Instance().Reset();
    // Opens the device for the first time, so a test that starts the run again counts two
    // openings.
    console.StartRun();
  }
  ~ConsoleTest() override { TakeBreakRequest(); }

  // Types `keys`, then Enter, at a prompt and returns the field.
  std::string Input(const std::vector<Key>& keys, std::string_view prompt = "") {
    // No Enter is queued: the device supplies it once these keys have run out, unless
    // break_when_keys_run_out is set.
    device.keys.assign(keys.begin(), keys.end());
    return std::string(console.InputText(prompt).View());
  }

  // The device and the pool stand before the console because it is constructed with them and has
  // to be destroyed first.
  ScriptedConsoleDevice device;
  TextPool pool{0};
  Console console{device, pool};
  ScreenModel& screen = console.Screen();
};

// The first place is a blank for zero and above and a minus sign below, then come the digits and
// one blank, so 12 takes four columns. Negative zero counts as zero.
TEST(ListFormTest, SignDigitsAndATrailingBlank) {
  struct Case {
    double value;
    std::string expected;
  };
  const Case cases[] = {{0, " 0 "},   {5, " 5 "},         {12, " 12 "},
                        {-7, "-7 "},  {32767, " 32767 "}, {1e15, " 1000000000000000 "},
                        {-0.0, " 0 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ListForm(c.value).View(), c.expected);
  }
}

// Leading blanks, tabs and line feeds are skipped. A field that then opens with a quote runs to
// the next quote or the end of the line, and the rest is dropped: "AB"CD gives AB. Any other field
// runs to the first comma and keeps its trailing blanks, and a quote inside it is an ordinary
// character.
TEST(TakeTextFieldTest, BlanksQuotesAndCommas) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"  abc  ", "abc  "}, {"A,B", "A"},       {"\"A,B\"", "A,B"}, {"\"ABC", "ABC"},
      {"\"", ""},           {"", ""},           {" \t\n ", ""},     {"\t\nX", "X"},
      {"X \"Y", "X \"Y"},   {"\"AB\"CD", "AB"}, {",A", ""},         {"  \"A B\" ,C", "A B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TakeTextField(c.line), c.expected);
  }
}

TEST_F(ConsoleTest, StartRunOpensTheDeviceInLightGreyWithNoBreak) {
  screen.SetAttribute(0x1F);
  RequestBreak();
  console.StartRun();
  EXPECT_EQ(device.opened, 2);
  EXPECT_EQ(screen.Attribute(), 7);
  EXPECT_FALSE(BreakRequested());
}

// A device that notes a break while it opens (as a terminal slow to say where its cursor is
// may) and counts how often it was told that the end of the run has begun.
class BreakWhileOpeningDevice : public ScriptedConsoleDevice {
 public:
  // The request comes in the middle of StartRun. As StartRun also drops a request made before it,
  // it has to do so before it opens the device, or this one would be lost.
  void Open(ScreenModel& screen) override {
    ScriptedConsoleDevice::Open(screen);
    RequestBreak();
  }
  void EndBegins() override { ++ends_begun; }
  int ends_begun = 0;
};

TEST(ConsoleStartAndEndTest, ABreakThatComesWhileTheDeviceOpensIsKeptAndTheEndIsAnnounced) {
  TakeBreakRequest();
  BreakWhileOpeningDevice device;
  TextPool pool{0};
  Console console{device, pool};
  console.StartRun();
  EXPECT_TRUE(BreakRequested());
  EXPECT_EQ(device.ends_begun, 0);
  // Each way of ending the run announces it once: a prompt that meets a break, EndRun, which
  // throws, and EndRunInPlace, which returns.
  EXPECT_THROW(console.InputText("NAME "), RunEnded);
  EXPECT_EQ(device.key_waits, 0);  // the break was taken before any key
  EXPECT_EQ(device.ends_begun, 1);
  EXPECT_THROW(console.EndRun(), RunEnded);
  EXPECT_EQ(device.ends_begun, 2);
  EXPECT_NO_THROW(console.EndRunInPlace());  // the same end, for a caller that returns itself
  EXPECT_EQ(device.ends_begun, 3);
  TakeBreakRequest();
}

TEST_F(ConsoleTest, FitRuleMovesAnItemThatWouldNotFitToANewRow) {
  struct Case {
    const char* name;
    int column;
    int length;
    int expected_row, expected_column;  // where the item's first character lands
  };
  // An item moves when column + length - 1 passes 80: from column 70, 11 characters end at 80 and
  // stay, while 12 would end at 81 and start row 6 instead. One of 81 characters fits no row, so
  // it stays where it is.
  const Case cases[] = {
      {"fits exactly", 70, 11, 5, 70}, {"one too many", 70, 12, 6, 1},
      {"fifteen at 70", 70, 15, 6, 1}, {"eighty from 1", 1, 80, 5, 1},
      {"eighty from 2", 2, 80, 6, 1},  {"longer than a row", 70, 81, 5, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.SetCursor(5, c.column);
    console.PrintText(std::string(static_cast<size_t>(c.length), 'A'));
    EXPECT_EQ(screen.At(c.expected_row, c.expected_column).code, 'A');
    const int before = c.expected_column - 1;
    if (before >= 1) {
      EXPECT_NE(screen.At(c.expected_row, before).code, 'A');
    }
    // Blanks the rows, or the letters of one case would be found by the next.
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      screen.SetCursor(row, 1);
      screen.Write(std::string(80, ' '));
    }
  }
}

TEST_F(ConsoleTest, ListFormOfTwelveAtColumn78MovesToANewRow) {
  screen.SetCursor(5, 78);
  console.PrintNumber(12);
  EXPECT_EQ(RowText(screen, 6), " 12 ");
  EXPECT_EQ(screen.WrittenExtent(5), 0);
}

TEST_F(ConsoleTest, NumberAndTextFollowEachOtherDirectly) {
  console.PrintNumber(5);
  console.PrintText(" X");
  EXPECT_EQ(RowText(screen, 1), " 5  X");
}

// Filling row 24 leaves the line end pending. The Bs then carry it out once, which moves the As up
// to row 23; a further line end from the empty text or the fit rule would have moved them higher.
TEST_F(ConsoleTest, EmptyTextKeepsAWrapPendingCursor) {
  screen.SetCursor(24, 1);
  console.PrintText(std::string(80, 'A'));
  ASSERT_TRUE(screen.WrapPending());
  console.PrintText("");
  EXPECT_TRUE(screen.WrapPending());
  console.PrintText(std::string(80, 'B'));  // no extra line end from the fit rule
  EXPECT_EQ(RowText(screen, 23), std::string(80, 'A'));
  EXPECT_EQ(RowText(screen, 24), std::string(80, 'B'));
}

TEST_F(ConsoleTest, SetColourKeepsTheBackgroundAndSetsBlinkAbove15) {
  struct Case {
    uint8_t attribute;
    int foreground;
    uint8_t expected;
  };
  // The low four bits are the foreground, bits 4 to 6 the background and bit 7 the blink. Colour
  // 18 on 0x17 is 2 with blink, so 0x92; colour 5 on 0x97 clears the blink and gives 0x15.
  const Case cases[] = {{0x07, 7, 0x07},  {0x17, 2, 0x12},  {0x17, 18, 0x92}, {0x97, 5, 0x15},
                        {0x07, 31, 0x8F}, {0x07, 16, 0x80}, {0x70, 0, 0x70},  {0x07, 15, 0x0F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground);
    screen.SetAttribute(c.attribute);
    console.SetColour(c.foreground);
    EXPECT_EQ(screen.Attribute(), c.expected);
  }
}

TEST_F(ConsoleTest, SetColourOutsideTheRangeIsError5AndKeepsTheAttribute) {
  for (int foreground : {-1, 32, 1000, -32768}) {
    SCOPED_TRACE(foreground);
    screen.SetAttribute(0x1E);
    EXPECT_EQ(ErrorOf([&] { console.SetColour(foreground); }), 5);
    EXPECT_EQ(screen.Attribute(), 0x1E);
  }
}

// The keys first edit the line and the field rules then cut it, so each row passes through both.
// Left deletes like Backspace (ABC, Left, Left, Z gives AZ), Esc empties the line, and a key
// without a code is stored as a NUL byte.
TEST_F(ConsoleTest, LineEditorAndFieldRules) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string expected;
  };
  // The longest line the editor holds. Further keys are dropped until a Backspace makes room: 254
  // x and the y fill it again, so the z is lost.
  const std::string full(255, 'x');
  const Case cases[] = {
      {"blanks around", Typed("  abc  "), "abc  "},
      {"comma", Typed("A,B"), "A"},
      {"quoted comma", Typed("\"A,B\""), "A,B"},
      {"unclosed quote", Typed("\"ABC"), "ABC"},
      {"lone quote", Typed("\""), ""},
      {"empty line", {}, ""},
      {"lower case", Typed("prog.bas"), "prog.bas"},
      {"backspace on empty", Join({{Key::Backspace(), Key::Left()}, Typed("AB")}), "AB"},
      {"backspace", Join({Typed("ABC"), {Key::Backspace()}}), "AB"},
      {"left", Join({Typed("ABC"), {Key::Left(), Key::Left()}, Typed("Z")}), "AZ"},
      {"esc then more", Join({Typed("ABC"), {Key::Esc()}, Typed("XY")}), "XY"},
      {"esc on empty", Join({{Key::Esc()}, Typed("Q")}), "Q"},
      {"tab stored", Typed("A\tB"), "A\tB"},
      {"key without a code", Join({Typed("A"), {Key::NoCode()}, Typed("B")}),
       std::string("A\0B", 3)},
      {"ctrl c", Typed("\x03"), "\x03"},
      {"line feed key", Typed("\nA"), "A"},
      {"256th dropped", Typed(full + "yz"), full},
      {"room again after backspace", Join({Typed(full), {Key::Backspace()}, Typed("yz")}),
       full.substr(1) + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Input(c.keys), c.expected);
  }
}

TEST_F(ConsoleTest, PromptQuestionMarkAndEchoThenANewLine) {
  EXPECT_EQ(Input(Typed("PROG.BAS"), "ENTER NAME "), "PROG.BAS");
  EXPECT_EQ(RowText(screen, 1), "ENTER NAME ? PROG.BAS");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(ConsoleTest, PromptIsNotMovedByTheFitRule) {
  screen.SetCursor(3, 75);
  // Twelve characters from column 75 would end at 86, so PrintText would have moved them to row 4.
  Input({}, "LONG PROMPT ");
  EXPECT_EQ(screen.At(3, 75).code, 'L');
}

TEST_F(ConsoleTest, BackspaceStepsBackOneCellWhateverTheEcho) {
  // The tab's echo reaches column 9; two steps back leave the cursor on column 7, over the B,
  // although the line itself lost both the tab and the B.
  EXPECT_EQ(Input(Join({Typed("AB\t"), {Key::Backspace(), Key::Backspace()}, Typed("C")}), "> "),
            "AC");
  EXPECT_EQ(RowText(screen, 1), "> ? ABC ");
}

TEST_F(ConsoleTest, EscErasesTheTypedLineFromTheScreen) {
  Input(Join({Typed("ABC"), {Key::Esc()}}), "> ");
  EXPECT_EQ(RowText(screen, 1), "> ?    ");
}

TEST_F(ConsoleTest, NoCodeKeyShowsABlankCell) {
  Input(Join({Typed("A"), {Key::NoCode()}, Typed("B")}));
  EXPECT_EQ(RowText(screen, 1), std::string("? A\0B", 5));
}

TEST_F(ConsoleTest, BreakAtThePromptEndsTheRunWithoutALineEnd) {
  device.break_when_keys_run_out = true;
  device.keys = {Character('A'), Character('B')};
  EXPECT_THROW(console.InputText("NAME "), RunEnded);
  EXPECT_EQ(RowText(screen, 1), "NAME ? AB");
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(device.discarded, 1);
  EXPECT_FALSE(BreakRequested());
}

TEST_F(ConsoleTest, BreakIsTakenBeforePrintingAndNothingIsPrinted) {
  for (bool number : {false, true}) {
    SCOPED_TRACE(number ? "PrintNumber" : "PrintText");
    RequestBreak();
    if (number) {
      EXPECT_THROW(console.PrintNumber(1), RunEnded);
    } else {
      EXPECT_THROW(console.PrintText("LOADING"), RunEnded);
    }
    // The throw comes before any cell is written, and it uses up the request, which is why each
    // round makes its own.
    EXPECT_EQ(screen.WrittenExtent(1), 0);
    EXPECT_FALSE(BreakRequested());
  }
  EXPECT_EQ(device.discarded, 2);
}

TEST_F(ConsoleTest, OnlyPrintingAndTheKeyWaitLookAtTheBreak) {
  RequestBreak();
  console.NewLine();
  console.WriteChars("Error 53 ");
  console.SetColour(7);
  // The three calls above leave the request standing, so text can still be written after a break
  // has come.
  EXPECT_TRUE(BreakRequested());
  EXPECT_EQ(RowText(screen, 2), "Error 53 ");
}

TEST_F(ConsoleTest, InputWithoutRoomInThePoolIsError14) {
  ScriptedConsoleDevice small_device;
  // The argument is the room already taken: beyond the pool's bookkeeping and the overhead of one
  // piece, nine bytes are left, too few for InputText to finish.
  TextPool full_pool(TextPool::kSize - TextPool::kBookkeeping - TextPool::kPieceOverhead - 9);
  Console small(small_device, full_pool);
  small.StartRun();
  small_device.keys.assign({Character('A'), Character('B')});
  EXPECT_EQ(ErrorOf([&] { small.InputText(""); }), 14);
}

TEST_F(ConsoleTest, EveryOperationShowsTheScreen) {
  const int before = device.shown;
  console.PrintText("A");
  console.PrintNumber(1);
  console.NewLine();
  console.WriteChars("B");
  EXPECT_EQ(device.shown - before, 4);
}

}  // namespace
}  // namespace qbconv
