#include "services/posix/stream_console.h"

#include <unistd.h>

#include <cerrno>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

constexpr size_t kReadChunk = 4096;

}  // namespace

Key KeyOfStreamByte(uint8_t byte) {
  return byte == '\n' ? Key::Enter() : Key::OfCode(byte);
}

StreamConsole::StreamConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

StreamConsole::~StreamConsole() {
  signals_.GiveBack();
}

void StreamConsole::Open(ScreenModel& screen) {
  screen_ = &screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(this);
  signals_.Take(RunSignalPlan{});
}

void StreamConsole::Show(const ScreenModel& /*screen*/) {}

std::optional<Key> StreamConsole::WaitKey() {
  if (next_input_ == input_.size()) {
    if (input_ended_) return Key::Enter();
    if (!FillInput()) return std::nullopt;
    if (next_input_ == input_.size()) return Key::Enter();
  }
  return KeyOfStreamByte(static_cast<uint8_t>(input_[next_input_++]));
}

void StreamConsole::DiscardKeys() {
  input_.clear();
  next_input_ = 0;
}

void StreamConsole::WaitForTone() {}

void StreamConsole::Close(const ScreenModel& screen) {
  if (screen.WrapPending()) {
    WriteRow(screen.WrapRow(), ScreenModel::kColumns, false);
  } else {
    WriteRow(screen.CursorRow(), screen.CursorColumn() - 1, false);
  }
  signals_.GiveBack();
}

void StreamConsole::RowLeft(int row) {
  WriteRow(row, screen_->WrittenExtent(row), true);
}

void StreamConsole::WriteRow(int row, int columns, bool line_end) {
  std::string bytes;
  for (int column = 1; column <= columns; ++column) {
    AppendCp437AsUtf8(bytes, screen_->At(row, column).code);
  }
  if (line_end) bytes += '\n';
  WriteOut(bytes);
}

void StreamConsole::WriteOut(const std::string& bytes) {
  WriteAll(output_fd_, bytes.data(), bytes.size());  // nobody reads the output any more
}

bool StreamConsole::FillInput() {
  input_.clear();
  next_input_ = 0;
  if (signals_.WaitForInput(input_fd_, -1) == InputWait::kWoken) return false;
  char chunk[kReadChunk];
  ssize_t got;
  while ((got = read(input_fd_, chunk, sizeof chunk)) < 0 && errno == EINTR) {
    if (BreakRequested()) return false;
  }
  if (got <= 0) {
    input_ended_ = true;  // a read failure ends the input like its end does
    return true;
  }
  input_.assign(chunk, static_cast<size_t>(got));
  return true;
}

}  // namespace qbconv
