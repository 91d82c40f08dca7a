#include "services/posix/stream_console.h"

#include <unistd.h>

#include <cerrno>

#include "services/code_page_437.h"
#include "services/stream_keys.h"

namespace qbconv {

namespace {}  // namespace

StreamConsole::StreamConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

StreamConsole::~StreamConsole() {
  signals_.GiveBack();
}

void StreamConsole::Open(ScreenModel& screen) {
  screen_ = &screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(this);
  // Keys typed on a terminal in its own line mode: Ctrl+\ comes as SIGQUIT, and SIGHUP
  // when the terminal goes away; both are the break key, as at the terminal front end.
  const bool keyboard = isatty(input_fd_) != 0;
  signals_.Take(RunSignalPlan{.hang_up_breaks = keyboard, .quit_breaks = keyboard});
}

void StreamConsole::Show(const ScreenModel& /*screen*/) {}

std::optional<Key> StreamConsole::WaitKey() {
  if (next_input_ == input_length_) {
    if (input_ended_) return Key::Enter();
    // A break requested by the time the wait ends came first: it wins over the bytes, and
    // over the Enter that the end of the input stands for.
    if (!FillInput() || BreakRequested()) return std::nullopt;
    if (next_input_ == input_length_) return Key::Enter();
  }
  return KeyOfStreamByte(static_cast<uint8_t>(input_[next_input_++]));
}

void StreamConsole::DiscardKeys() {
  input_length_ = 0;
  next_input_ = 0;
}

void StreamConsole::WaitForTone() {}

void StreamConsole::EndBegins() {
  signals_.HoldBreaks();
}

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
  char bytes[ScreenModel::kColumns * kMaxUtf8Length + 1];
  size_t length = 0;
  for (int column = 1; column <= columns; ++column) {
    char glyph[kMaxUtf8Length];
    const size_t glyph_length = EncodeUtf8(Cp437ToUnicode(screen_->At(row, column).code), glyph);
    for (size_t index = 0; index < glyph_length; ++index) bytes[length++] = glyph[index];
  }
  if (line_end) bytes[length++] = '\n';
  WriteAll(output_fd_, bytes, length);  // a closed output swallows the row
}

bool StreamConsole::FillInput() {
  input_length_ = 0;
  next_input_ = 0;
  if (signals_.WaitForInput(input_fd_, -1) == InputWait::kWoken) return false;
  ssize_t got;
  while ((got = read(input_fd_, input_, sizeof input_)) < 0 && errno == EINTR) {
    if (BreakRequested()) return false;
  }
  if (got <= 0) {
    input_ended_ = true;  // a read failure ends the input like its end does
    return true;
  }
  input_length_ = static_cast<size_t>(got);
  return true;
}

}  // namespace qbconv
