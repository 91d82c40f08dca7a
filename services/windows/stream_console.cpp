#include "services/windows/stream_console.h"

#include <windows.h>

#include <array>
#include <atomic>

#include "services/code_page_437.h"
#include "services/stream_keys.h"
#include "services/windows/console_events.h"

namespace qbconv {

namespace {

constexpr DWORD kReadChunk = 4096;
constexpr DWORD kReaderStopWait = 200;  // milliseconds

std::wstring RowForConsole(const ScreenModel& screen, int row, int columns, bool line_end) {
  std::wstring text;
  for (int column = 1; column <= columns; ++column) {
    text.push_back(static_cast<wchar_t>(Cp437ToUnicode(screen.At(row, column).code)));
  }
  if (line_end) text += L"\r\n";
  return text;
}

}  // namespace

// The input is read on a thread of its own, one chunk when asked, so that the key wait can
// wait for the chunk and for a break at once, whatever kind of handle the input is.
struct StreamConsole::ReadAhead {
  HANDLE input = nullptr;
  HANDLE wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // a chunk is asked for
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // the chunk has come
  std::atomic<bool> stop{false};
  std::array<char, kReadChunk> chunk{};
  DWORD got = 0;

  ~ReadAhead() {
    CloseHandle(wanted);
    CloseHandle(ready);
  }

  static DWORD WINAPI Run(void* parameter) {
    // The thread's own share keeps the state alive while it still runs.
    auto* share = static_cast<std::shared_ptr<ReadAhead>*>(parameter);
    std::shared_ptr<ReadAhead> self = *share;
    delete share;
    for (;;) {
      WaitForSingleObject(self->wanted, INFINITE);
      if (self->stop) break;
      DWORD got = 0;
      if (!ReadFile(self->input, self->chunk.data(), kReadChunk, &got, nullptr)) got = 0;
      self->got = got;  // a failure ends the input as its end does
      SetEvent(self->ready);
    }
    return 0;
  }
};

StreamConsole::StreamConsole()
    : StreamConsole(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)) {}

StreamConsole::StreamConsole(void* input, void* output)
    : input_handle_(input), output_handle_(output) {
  DWORD mode = 0;
  output_is_console_ = GetConsoleMode(output_handle_, &mode) != 0;
}

StreamConsole::~StreamConsole() {
  GiveBackConsoleEvents();
  if (reader_thread_ == nullptr) return;
  reader_->stop = true;
  SetEvent(reader_->wanted);
  if (WaitForSingleObject(reader_thread_, kReaderStopWait) != WAIT_OBJECT_0) {
    // Still blocked in a read of an input that never ends: call the read off; if the host
    // cannot, the thread keeps its share of the state and ends with the process.
    CancelSynchronousIo(reader_thread_);
    WaitForSingleObject(reader_thread_, kReaderStopWait);
  }
  CloseHandle(reader_thread_);
}

void StreamConsole::Open(ScreenModel& screen) {
  screen_ = &screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(this);
  TakeConsoleEvents();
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
  GiveBackConsoleEvents();
}

void StreamConsole::RowLeft(int row) {
  WriteRow(row, screen_->WrittenExtent(row), true);
}

void StreamConsole::WriteRow(int row, int columns, bool line_end) {
  if (output_is_console_) {
    const std::wstring text = RowForConsole(*screen_, row, columns, line_end);
    size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      if (!WriteConsoleW(output_handle_, text.data() + done, static_cast<DWORD>(text.size() - done),
                         &written, nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
    return;
  }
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
    DWORD written = 0;
    if (!WriteFile(output_handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                   &written, nullptr) ||
        written == 0) {
      return;  // nobody reads the output any more
    }
    done += written;
  }
}

bool StreamConsole::FillInput() {
  input_.clear();
  next_input_ = 0;
  if (reader_thread_ == nullptr) {
    reader_ = std::make_shared<ReadAhead>();
    reader_->input = input_handle_;
    auto* share = new std::shared_ptr<ReadAhead>(reader_);
    reader_thread_ = CreateThread(nullptr, 0, ReadAhead::Run, share, 0, nullptr);
    if (reader_thread_ == nullptr) {
      delete share;
      input_ended_ = true;  // no way to read the input: it ends here
      return true;
    }
  }
  if (!read_pending_) {
    SetEvent(reader_->wanted);
    read_pending_ = true;
  }
  HANDLE waits[2] = {reader_->ready, BreakSignal()};
  const DWORD wait_count = waits[1] != nullptr ? 2 : 1;
  const DWORD woken = WaitForMultipleObjects(wait_count, waits, FALSE, INFINITE);
  if (woken == WAIT_OBJECT_0 + 1) return false;
  read_pending_ = false;
  if (woken != WAIT_OBJECT_0) {
    input_ended_ = true;  // the wait itself failed: no more input can come
    return true;
  }
  if (reader_->got == 0) {
    input_ended_ = true;
    return true;
  }
  input_.assign(reader_->chunk.data(), reader_->got);
  return true;
}

}  // namespace qbconv
