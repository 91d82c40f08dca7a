#include "services/posix/stream_console.h"

#include <unistd.h>

#include <cerrno>

#include "services/posix/console_output.h"

namespace qbconv {

StreamConsole::StreamConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

StreamConsole::~StreamConsole() {
  signals_.GiveBack();
}

void StreamConsole::Open(ScreenModel& screen) {
  StreamDialogue::Open(screen);
  // Keys typed on a terminal in its own line mode: Ctrl+\ comes as SIGQUIT, and SIGHUP
  // when the terminal goes away; both are the break key, as at the terminal front end.
  const bool keyboard = isatty(input_fd_) != 0;
  signals_.Take(RunSignalPlan{.hang_up_breaks = keyboard, .quit_breaks = keyboard});
}

void StreamConsole::EndBegins() {
  signals_.HoldBreaks();
}

void StreamConsole::Close(const ScreenModel& screen) {
  StreamDialogue::Close(screen);
  signals_.GiveBack();
}

void StreamConsole::WriteRow(const ScreenModel& screen, int row, int columns, bool line_end) {
  char bytes[ScreenModel::kColumns * kMaxUtf8Length + 1];
  WriteAll(output_fd_, bytes, EncodeRowAsUtf8(screen, row, columns, line_end, bytes));
}

std::optional<size_t> StreamConsole::ReadInput(char* room, size_t size) {
  if (signals_.WaitForInput(input_fd_, -1) == InputWait::kWoken) return std::nullopt;
  ssize_t got;
  while ((got = read(input_fd_, room, size)) < 0 && errno == EINTR) {
    if (BreakRequested()) return std::nullopt;
  }
  return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace qbconv
