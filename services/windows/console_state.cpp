#include "services/windows/console_state.h"

#include <atomic>
#include <csignal>

namespace qbconv {

namespace {

// What the console had before the run took it, for every way out.
struct SavedConsole {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  WORD attribute = 7;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
};
SavedConsole saved;
std::atomic<bool> console_held{false};
LPTOP_LEVEL_EXCEPTION_FILTER previous_crash_filter = nullptr;
void (*previous_abort_handler)(int) = SIG_DFL;

// A crash gives the console back before the system ends the process.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  RestoreConsole();
  return previous_crash_filter != nullptr ? previous_crash_filter(exception)
                                          : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int signal_number) {
  RestoreConsole();
  std::signal(signal_number, previous_abort_handler);
  std::raise(signal_number);
}

}  // namespace

void TakeConsole(HANDLE input, HANDLE output, WORD attribute) {
  saved.input = input;
  saved.output = output;
  GetConsoleMode(input, &saved.input_mode);
  GetConsoleMode(output, &saved.output_mode);
  GetConsoleCursorInfo(output, &saved.cursor);
  saved.attribute = attribute;
  saved.input_code_page = GetConsoleCP();
  saved.output_code_page = GetConsoleOutputCP();
  console_held = true;
  previous_crash_filter = SetUnhandledExceptionFilter(OnCrash);
  previous_abort_handler = std::signal(SIGABRT, OnAbort);

  // Keys one by one as events, Ctrl+C among them; window size changes reported.
  const DWORD kept = saved.input_mode & ENABLE_QUICK_EDIT_MODE;
  SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | kept);
  CONSOLE_CURSOR_INFO shown = saved.cursor;
  shown.bVisible = TRUE;  // keys are awaited at the cursor
  SetConsoleCursorInfo(output, &shown);
}

void RestoreConsole() {
  if (!console_held.exchange(false)) return;
  SetConsoleMode(saved.input, saved.input_mode);
  SetConsoleMode(saved.output, saved.output_mode);
  SetConsoleCursorInfo(saved.output, &saved.cursor);
  SetConsoleTextAttribute(saved.output, saved.attribute);
  if (GetConsoleCP() != saved.input_code_page) SetConsoleCP(saved.input_code_page);
  if (GetConsoleOutputCP() != saved.output_code_page) {
    SetConsoleOutputCP(saved.output_code_page);
  }
}

void GiveBackCrashHandlers() {
  SetUnhandledExceptionFilter(previous_crash_filter);
  std::signal(SIGABRT, previous_abort_handler);
}

}  // namespace qbconv
