// The Windows console front end: the colours and the layout by themselves (the line form's
// columns are line_view_test's); the tone and the key wait without a console; and, when the test
// program has a console (run in a terminal, as the console session test does under Wine in tmux),
// the drawing, the keys, the break and the resizes.
#include "services/windows/console_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/run_error.h"
#include "services/windows/console_events.h"
#include "tests/support/key_event_record.h"

namespace qbconv {
namespace {

using testing::KeyEvent;

TEST(ConsoleAttribute, LightGreyIsTheConsolesOwnTheRestThePcColours) {
  struct Case {
    uint8_t pc;
    WORD shown;
  };
  constexpr WORD kOwn = 0x1F;  // the console's own colours: white on blue, say
  const Case cases[] = {{7, kOwn},    {0x0F, 0x0F}, {0x1E, 0x1E}, {0x70, 0x70},
                        {0x00, 0x00}, {0x8F, 0x0F}, {0x87, 0x07}, {0x4C, 0x4C}};
  for (const Case& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.pc));
    EXPECT_EQ(ConsoleAttribute(row.pc, kOwn), row.shown);
  }
}

TEST(ChooseLayout, TheVisibleWindowDecidesBetweenTheBlockAndLines) {
  struct Case {
    const char* name;
    SMALL_RECT window;
    COORD cursor;
    ConsoleLayout layout;
  };
  const Case cases[] = {
      {"80 x 25, cursor on top", {0, 0, 79, 24}, {5, 0}, {true, 0, 0, 80}},
      {"80 x 25, cursor at the bottom", {0, 0, 79, 24}, {0, 24}, {true, 0, 0, 80}},
      {"larger: the block ends at the cursor's row", {0, 0, 119, 49}, {0, 40}, {true, 16, 0, 120}},
      {"larger, cursor high up: the top 25 rows", {0, 0, 119, 49}, {0, 10}, {true, 0, 0, 120}},
      {"a window far down a tall buffer", {0, 8970, 119, 9000}, {0, 9000}, {true, 8976, 0, 120}},
      {"the block stays in the window", {0, 8970, 119, 9000}, {0, 8990}, {true, 8970, 0, 120}},
      {"a window scrolled sideways", {10, 0, 99, 29}, {12, 29}, {true, 5, 10, 90}},
      {"79 columns: lines", {0, 0, 78, 40}, {3, 20}, {false, 20, 0, 79}},
      {"24 rows: lines", {0, 0, 99, 23}, {0, 23}, {false, 23, 0, 100}},
      {"a cursor below the window is taken at its bottom",
       {0, 0, 79, 24},
       {0, 30},
       {true, 0, 0, 80}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const ConsoleLayout layout = ChooseLayout(row.window, row.cursor);
    EXPECT_EQ(layout.block, row.layout.block);
    EXPECT_EQ(layout.top, row.layout.top);
    EXPECT_EQ(layout.left, row.layout.left);
    EXPECT_EQ(layout.width, row.layout.width);
  }
}

// Waits up to 10 s for `fact` to hold.
bool Eventually(const std::function<bool()>& fact) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fact()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A tone that lasts until the test lets it end.
std::atomic<int> tones_begun{0};
std::atomic<int> tones_ended{0};
HANDLE tone_may_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
void HeldTone() {
  ++tones_begun;
  WaitForSingleObject(tone_may_end, INFINITE);
  ++tones_ended;
}

// A console device with no console behind it: the tone and the key wait by themselves.
class ConsoleScreenWithoutConsole : public ::testing::Test {
 protected:
  ConsoleScreenWithoutConsole() {
    TakeBreakRequest();
    ErrorTrap::Instance().Reset();
    tones_begun = 0;
    tones_ended = 0;
    ResetEvent(tone_may_end);
  }
  ~ConsoleScreenWithoutConsole() override {
    SetEvent(tone_may_end);
    console.RestoreDisplay();
    TakeBreakRequest();
  }

  ConsoleScreen device{nullptr, nullptr, HeldTone};
  TextPool pool{0};
  Console console{device, pool};
};

TEST_F(ConsoleScreenWithoutConsole, EveryCode7GivesItsToneMergedOnlyWithOneThatPlays) {
  console.StartRun();
  console.WriteChars("\a");
  ASSERT_TRUE(Eventually([] { return tones_begun == 1; }));
  EXPECT_TRUE(device.TonePlays());
  console.WriteChars("A\a\a");  // while the tone plays: merged with it
  SetEvent(tone_may_end);
  ASSERT_TRUE(Eventually([&] { return !device.TonePlays(); }));
  EXPECT_EQ(tones_ended, 1);
  // After the tone has ended, each code 7 sounds again.
  for (int tone = 2; tone <= 4; ++tone) {
    SCOPED_TRACE(tone);
    console.WriteChars("\a");
    EXPECT_TRUE(Eventually([&] { return tones_ended == tone && !device.TonePlays(); }));
  }
  console.WaitForTone();
  EXPECT_EQ(tones_begun, 4);  // the two codes while the first tone played gave none
}

TEST_F(ConsoleScreenWithoutConsole, TheEndOfTheRunWaitsForTheToneThatPlays) {
  console.StartRun();
  console.WriteChars("\a");
  ASSERT_TRUE(Eventually([] { return tones_begun == 1; }));
  std::thread end_of_tone([] { SetEvent(tone_may_end); });
  console.WaitForTone();
  EXPECT_EQ(tones_ended, 1);
  EXPECT_FALSE(device.TonePlays());
  end_of_tone.join();
}

TEST_F(ConsoleScreenWithoutConsole, AKeyWaitThatFailsRequestsABreakAndEndsTheLine) {
  // No input handle: the wait fails at once, and would fail every time it were tried again.
  console.StartRun();
  EXPECT_EQ(device.WaitKey(), std::nullopt);
  EXPECT_TRUE(TakeBreakRequest());
  EXPECT_THROW(console.InputText("NAME"), RunEnded);
}

// The test program's console, blanked, with the keys injected as events into its input.
// Skips the test when the program has no console.
class ConsoleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeBreakRequest();
    ErrorTrap::Instance().Reset();
    // The standard handles themselves: Wine stops answering calls on other console handles
    // (CONOUT$ opened again, a buffer of CreateConsoleScreenBuffer) once input has been read.
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    output_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input_, &mode) || !GetConsoleMode(output_, &mode)) {
      GTEST_SKIP() << "no console: run in a terminal with the standard streams on it";
    }
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &before));
    const DWORD cells = static_cast<DWORD>(before.dwSize.X) * static_cast<DWORD>(before.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(output_, 7, cells, COORD{0, 0}, &done);
    SetConsoleTextAttribute(output_, 7);
    SetConsoleCursorPosition(output_, COORD{before.srWindow.Left, before.srWindow.Top});
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &info));
    window_ = info.srWindow;
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    if (input_ != nullptr) FlushConsoleInputBuffer(input_);
    TakeBreakRequest();
  }

  // The characters of buffer row `row` (0-based), `count` of them from column `column`.
  std::wstring Row(SHORT row, SHORT column = 0, DWORD count = 80) const {
    std::wstring text(count, L'\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(output_, text.data(), count, COORD{column, row}, &got);
    text.resize(got);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }
  WORD AttributeAt(SHORT row, SHORT column) const {
    WORD attribute = 0;
    DWORD got = 0;
    ReadConsoleOutputAttribute(output_, &attribute, 1, COORD{column, row}, &got);
    return attribute;
  }
  // True when the console's window shows at least the screen's 80 x 25 cells.
  bool WindowHoldsTheScreen() const {
    return window_.Right - window_.Left + 1 >= 80 && window_.Bottom - window_.Top + 1 >= 25;
  }
  // Tries a window of 60 x 20 cells at the top left of the one found, then gives that one
  // back with the cursor on its top row: the small window, or nothing when the program cannot
  // resize the console's window.
  std::optional<SMALL_RECT> TrySmallWindow() const {
    const SMALL_RECT small{window_.Left, window_.Top, static_cast<SHORT>(window_.Left + 59),
                           static_cast<SHORT>(window_.Top + 19)};
    if (!SetConsoleWindowInfo(output_, TRUE, &small)) return std::nullopt;
    SetConsoleWindowInfo(output_, TRUE, &window_);
    SetConsoleCursorPosition(output_, COORD{0, window_.Top});
    return small;
  }
  // Puts key events for `keys` into the console's input.
  void Type(const std::vector<KEY_EVENT_RECORD>& keys) const {
    std::vector<INPUT_RECORD> records;
    for (const KEY_EVENT_RECORD& key : keys) {
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent = key;
      records.push_back(record);
    }
    DWORD written = 0;
    WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written);
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  SMALL_RECT window_{};
  TextPool pool_{0};
};

TEST_F(ConsoleScreenTest, CellsAreDrawnWithTheirGlyphsAndColoursWhereTheCursorStood) {
  SetConsoleCursorPosition(output_, COORD{3, 2});
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  console.WriteChars("\x01\xb0 A");
  console.SetColour(14);
  console.WriteChars("B");
  console.NewLine();
  console.WriteChars("C");
  console.RestoreDisplay();
  EXPECT_EQ(Row(2, 3, 5), L"\u263A\u2591 AB");
  EXPECT_EQ(Row(3), L"C");
  EXPECT_EQ(AttributeAt(2, 7), 14);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 1);  // the cursor is left at the model's
  EXPECT_EQ(info.dwCursorPosition.Y, 3);
}

TEST_F(ConsoleScreenTest, TheWindowRowsScrollAndTheBottomRowStays) {
  if (!WindowHoldsTheScreen()) GTEST_SKIP() << "the console's window is smaller than 80 x 25";
  SetConsoleCursorPosition(output_, COORD{0, static_cast<SHORT>(window_.Top)});
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  console.Screen().SetCursor(25, 1);
  console.WriteChars("BOTTOM");
  console.Screen().SetCursor(1, 1);
  for (int line = 1; line <= 30; ++line) {
    console.WriteChars("LINE " + std::to_string(line));
    console.NewLine();
  }
  console.RestoreDisplay();
  const SHORT top = window_.Top;
  EXPECT_EQ(Row(top), L"LINE 8");
  EXPECT_EQ(Row(static_cast<SHORT>(top + 22)), L"LINE 30");
  EXPECT_EQ(Row(static_cast<SHORT>(top + 23)), L"");
  EXPECT_EQ(Row(static_cast<SHORT>(top + 24)), L"BOTTOM");
}

// In a window wider than 80 columns the host's text right of column 80 scrolls with its rows,
// and the new row 24 is blank over the whole width in the current colours.
TEST_F(ConsoleScreenTest, AScrollMovesTheRowsOverTheWindowsWholeWidth) {
  const SHORT width = static_cast<SHORT>(window_.Right - window_.Left + 1);
  if (width <= 80 || window_.Bottom - window_.Top + 1 < 25) {
    GTEST_SKIP() << "the console's window is not wider than 80 columns and 25 rows high";
  }
  const SHORT top = window_.Top;
  const SHORT left = window_.Left;
  const SHORT right_part = static_cast<SHORT>(left + 80);
  const DWORD right_width = static_cast<DWORD>(width - 80);
  DWORD done = 0;
  for (SHORT row = 0; row < 24; ++row) {
    const std::wstring host = L"HOST" + std::to_wstring(row + 1);
    WriteConsoleOutputCharacterW(
        output_, host.c_str(), static_cast<DWORD>(host.size()),
        COORD{static_cast<SHORT>(right_part + 5), static_cast<SHORT>(top + row)}, &done);
  }
  SetConsoleCursorPosition(output_, COORD{left, top});
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  console.WriteChars("MODEL 1");
  console.NewLine();
  console.WriteChars("MODEL 2");
  console.SetColour(14);
  for (int line = 2; line <= 24; ++line) console.NewLine();  // the last one scrolls
  console.RestoreDisplay();
  EXPECT_EQ(Row(top), L"MODEL 2");
  EXPECT_EQ(Row(top, right_part, right_width), L"     HOST2");
  EXPECT_EQ(Row(static_cast<SHORT>(top + 22), right_part, right_width), L"     HOST24");
  EXPECT_EQ(Row(static_cast<SHORT>(top + 23), left, static_cast<DWORD>(width)), L"");
  EXPECT_EQ(AttributeAt(static_cast<SHORT>(top + 23), static_cast<SHORT>(left + width - 1)), 0x0E);
  EXPECT_EQ(AttributeAt(static_cast<SHORT>(top + 23), left), 0x0E);
}

// True under Wine, whose console stops answering after some waits and reads of its input (see
// the tests that skip).
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(ConsoleScreenTest, KeyEventsReachTheLineEditor) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's console hangs on keys the program injects";
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  Type({KeyEvent('X', L'x'), KeyEvent(VK_BACK, L'\b'), KeyEvent('A', L'a'),
        KeyEvent('C', 3, LEFT_CTRL_PRESSED), KeyEvent(VK_RIGHT, 0), KeyEvent(VK_SHIFT, 0),
        KeyEvent('B', L'B'), KeyEvent(VK_RETURN, L'\r')});
  EXPECT_EQ(console.InputText("").View(), std::string("a\x03\0B", 4));
  console.RestoreDisplay();
}

TEST_F(ConsoleScreenTest, CtrlBreakEndsTheKeyWaitAndThePromptStays) {
  if (RunningUnderWine()) {
    GTEST_SKIP() << "Wine's console answers no call after a wait on its input that another "
                    "handle ended";
  }
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  std::thread breaker([this] {
    // Once the prompt is shown the run waits for its first key.
    EXPECT_TRUE(Eventually([this] { return Row(window_.Top) == L"NAME?"; }));
    // What the system's handler thread does on Ctrl+Break.
    EXPECT_EQ(AnswerConsoleEvent(CTRL_BREAK_EVENT, 0), EventAnswer::kBreak);
  });
  EXPECT_THROW(console.InputText("NAME"), RunEnded);
  breaker.join();
  console.RestoreDisplay();
  EXPECT_EQ(Row(window_.Top), L"NAME?");
}

TEST_F(ConsoleScreenTest, AGeneratedCtrlBreakReachesTheRun) {
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    console.RestoreDisplay();
    GTEST_SKIP() << "this host cannot generate console control events (Wine)";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!BreakRequested() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_THROW(console.PrintText("LOADING"), RunEnded);
  console.RestoreDisplay();
}

// A window that changes its size is cleared and shown again at the next draw: lines with the
// current line at the top when it is smaller than 80 x 25, the block from its top row when it
// is large enough again.
TEST_F(ConsoleScreenTest, AResizedWindowIsDrawnAfresh) {
  if (!WindowHoldsTheScreen()) GTEST_SKIP() << "the console's window is smaller than 80 x 25";
  const SMALL_RECT full = window_;
  const std::optional<SMALL_RECT> tried = TrySmallWindow();
  if (!tried) GTEST_SKIP() << "this console cannot be resized by the program";
  const SMALL_RECT small = *tried;
  ConsoleScreen device(input_, output_);
  Console console(device, pool_);
  console.StartRun();
  console.WriteChars("FIRST");
  console.NewLine();
  console.NewLine();
  console.WriteChars("ABC");
  device.Show(console.Screen());

  ASSERT_TRUE(SetConsoleWindowInfo(output_, TRUE, &small));
  console.WriteChars("D");
  device.Show(console.Screen());
  EXPECT_EQ(Row(full.Top), L"ABCD");  // the current line at the top, the rest cleared
  EXPECT_EQ(Row(static_cast<SHORT>(full.Top + 2)), L"");

  ASSERT_TRUE(SetConsoleWindowInfo(output_, TRUE, &full));
  console.WriteChars("E");
  console.RestoreDisplay();
  EXPECT_EQ(Row(full.Top), L"FIRST");  // the model from its top row
  EXPECT_EQ(Row(static_cast<SHORT>(full.Top + 2)), L"ABCDE");
}

// A classic console raises no event when only its window changes size: the key wait looks at
// the window itself. The keys come from an input on which none ever comes.
TEST_F(ConsoleScreenTest, AResizeOfTheWindowAloneIsFollowedWhileAKeyIsAwaited) {
  if (!WindowHoldsTheScreen()) GTEST_SKIP() << "the console's window is smaller than 80 x 25";
  const SMALL_RECT full = window_;
  const std::optional<SMALL_RECT> tried = TrySmallWindow();
  if (!tried) GTEST_SKIP() << "this console cannot be resized by the program";
  const SMALL_RECT small = *tried;
  HANDLE no_keys = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ConsoleScreen device(no_keys, output_);
  Console console(device, pool_);
  console.StartRun();
  console.WriteChars("FIRST");
  console.NewLine();
  console.NewLine();
  console.WriteChars("ABC");
  std::optional<Key> key = Key::Enter();
  std::thread waiter([&] { key = device.WaitKey(); });
  ASSERT_TRUE(SetConsoleWindowInfo(output_, TRUE, &small));
  // Drawn afresh by the waiting device: the current line at the top, the rest cleared.
  const bool followed = Eventually(
      [&] { return Row(full.Top) == L"ABC" && Row(static_cast<SHORT>(full.Top + 2)).empty(); });
  EXPECT_EQ(AnswerConsoleEvent(CTRL_BREAK_EVENT, 0), EventAnswer::kBreak);
  waiter.join();
  EXPECT_TRUE(followed);
  EXPECT_EQ(key, std::nullopt);
  SetConsoleWindowInfo(output_, TRUE, &full);
  console.RestoreDisplay();
  CloseHandle(no_keys);
}

}  // namespace
}  // namespace qbconv
