// What the run takes of the console and gives back on every way out. Needs a console: run in a
// terminal, as the console session test does under Wine in tmux; skipped without one.
#include "services/windows/console_state.h"

#include <gtest/gtest.h>

#include "services/console.h"
#include "services/windows/console_screen.h"

namespace qbconv {
namespace {

class ConsoleStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeBreakRequest();
    // The standard handles themselves: Wine stops answering calls on other console handles.
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    output_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input_, &mode) || !GetConsoleMode(output_, &mode)) {
      GTEST_SKIP() << "no console: run in a terminal with the standard streams on it";
    }
  }

  // The colours the console has before the run: yellow on blue.
  static constexpr WORD kColoursBefore = 0x1E;

  // Gives the console what it has before the run: the cursor hidden, kColoursBefore.
  void SetCursorAndColoursBefore() const {
    CONSOLE_CURSOR_INFO cursor{25, FALSE};
    SetConsoleCursorInfo(output_, &cursor);
    SetConsoleTextAttribute(output_, kColoursBefore);
  }
  // Checks that the console has them again: the cursor hidden, kColoursBefore.
  void ExpectCursorAndColoursBefore() const {
    CONSOLE_CURSOR_INFO restored{};
    GetConsoleCursorInfo(output_, &restored);
    EXPECT_FALSE(restored.bVisible);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    EXPECT_EQ(info.wAttributes, kColoursBefore);
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  TextPool pool_{0};
};

TEST_F(ConsoleStateTest, TakenForTheRunAndGivenBackOnceWhateverHowOftenAsked) {
  DWORD input_mode = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &input_mode));
  SetCursorAndColoursBefore();
  TakeConsole(input_, output_, kColoursBefore);
  DWORD during = 0;
  GetConsoleMode(input_, &during);
  EXPECT_EQ(during & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE),
            static_cast<DWORD>(ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS));
  CONSOLE_CURSOR_INFO shown{};
  GetConsoleCursorInfo(output_, &shown);
  EXPECT_TRUE(shown.bVisible);
  SetConsoleTextAttribute(output_, 0x0C);  // the run's colours
  RestoreConsole();
  RestoreConsole();  // the second time finds nothing to give back
  GiveBackCrashHandlers();
  DWORD after = 0;
  GetConsoleMode(input_, &after);
  EXPECT_EQ(after, input_mode);
  ExpectCursorAndColoursBefore();
  // Given back once: a mode set after it stays.
  SetConsoleMode(input_, input_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  RestoreConsole();
  GetConsoleMode(input_, &after);
  EXPECT_EQ(after, input_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  SetConsoleMode(input_, input_mode);
}

TEST_F(ConsoleStateTest, ModesCursorAndColoursAreGivenBack) {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &input_mode));
  ASSERT_TRUE(GetConsoleMode(output_, &output_mode));
  SetCursorAndColoursBefore();
  {
    ConsoleScreen device(input_, output_);
    Console console(device, pool_);
    console.StartRun();
    DWORD during = 0;
    GetConsoleMode(input_, &during);
    EXPECT_EQ(during & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
    EXPECT_NE(during & ENABLE_WINDOW_INPUT, 0u);
    CONSOLE_CURSOR_INFO shown{};
    GetConsoleCursorInfo(output_, &shown);
    EXPECT_TRUE(shown.bVisible);
    console.SetColour(12);
    console.WriteChars("RED");
    console.RestoreDisplay();
  }
  DWORD after = 0;
  GetConsoleMode(input_, &after);
  EXPECT_EQ(after, input_mode);
  GetConsoleMode(output_, &after);
  EXPECT_EQ(after, output_mode);
  ExpectCursorAndColoursBefore();
}

}  // namespace
}  // namespace qbconv
