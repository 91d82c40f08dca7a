#include "services/posix/stream_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

constexpr size_t kReadChunk = 4096;

// The write end of the open stream console's wake-up pipe, for the signal handler.
volatile std::sig_atomic_t wake_fd = -1;

void OnBreakSignal(int /*signal*/) {
  const int saved_errno = errno;
  RequestBreak();
  const int fd = wake_fd;
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void DrainPipe(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

Key KeyOfStreamByte(uint8_t byte) {
  switch (byte) {
    case '\n':
    case '\r':
      return Key::Enter();
    case 8:
      return Key::Backspace();
    case 27:
      return Key::Esc();
    default:
      return Key::Character(byte);
  }
}

StreamConsole::StreamConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

StreamConsole::~StreamConsole() {
  GiveBackSignals();
}

void StreamConsole::Open(ScreenModel& screen) {
  screen_ = &screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(this);
  TakeSignals();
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
  GiveBackSignals();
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
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(output_fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody reads the output any more
    done += static_cast<size_t>(written);
  }
}

bool StreamConsole::FillInput() {
  input_.clear();
  next_input_ = 0;
  pollfd waits[2] = {{input_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  const nfds_t wait_count = wake_pipe_[0] >= 0 ? 2 : 1;
  if (poll(waits, wait_count, -1) < 0) return false;
  if (wait_count == 2 && (waits[1].revents & POLLIN) != 0) {
    DrainPipe(wake_pipe_[0]);
    return false;
  }
  char chunk[kReadChunk];
  const ssize_t got = read(input_fd_, chunk, sizeof chunk);
  if (got < 0 && errno == EINTR) return false;
  if (got <= 0) {
    input_ended_ = true;  // a read failure ends the input like its end does
    return true;
  }
  input_.assign(chunk, static_cast<size_t>(got));
  return true;
}

void StreamConsole::TakeSignals() {
  if (signals_taken_) return;
  if (pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe_[0] = wake_pipe_[1] = -1;
  }
  wake_fd = wake_pipe_[1];
  struct sigaction on_break {};
  on_break.sa_handler = OnBreakSignal;
  sigemptyset(&on_break.sa_mask);
  on_break.sa_flags = 0;  // no SA_RESTART: a blocking call must return on the signal
  sigaction(SIGINT, &on_break, &previous_interrupt_);
  sigaction(SIGTERM, &on_break, &previous_terminate_);
  failed_write_signals_.Ignore();
  signals_taken_ = true;
}

void StreamConsole::GiveBackSignals() {
  if (!signals_taken_) return;
  sigaction(SIGINT, &previous_interrupt_, nullptr);
  sigaction(SIGTERM, &previous_terminate_, nullptr);
  failed_write_signals_.GiveBack();
  wake_fd = -1;
  for (int& fd : wake_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  signals_taken_ = false;
}

}  // namespace qbconv
