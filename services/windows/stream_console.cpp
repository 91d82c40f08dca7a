#include "services/windows/stream_console.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "services/code_page_437.h"
#include "services/stream_keys.h"
#include "services/windows/console_events.h"

namespace qbconv {

namespace {

constexpr DWORD kReaderStopWait = 200;  // milliseconds

// Hands all of `length` units at `data` to `write`, which writes some and says how many; a
// closed output swallows the rest.
template <typename Unit, typename WriteSome>
void WriteAllUnits(const Unit* data, size_t length, WriteSome write) {
  size_t done = 0;
  while (done < length) {
    DWORD written = 0;
    if (!write(data + done, static_cast<DWORD>(length - done), &written) || written == 0) return;
    done += written;
  }
}

}  // namespace

// The input is read on a thread of its own, one chunk when asked, so that the key wait can
// wait for the chunk and for a break at once, whatever kind of handle the input is.
struct StreamConsole::ReadAhead {
  HANDLE input = nullptr;
  HANDLE wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // a chunk is asked for
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // the chunk has come
  std::atomic<bool> stop{false};
  std::array<char, StreamDialogue::kInputBlock> chunk{};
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
      if (!ReadFile(self->input, self->chunk.data(), static_cast<DWORD>(self->chunk.size()), &got,
                    nullptr)) {
        got = 0;
      }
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
  StreamDialogue::Open(screen);
  StartReader();
  TakeConsoleEvents();
}

void StreamConsole::EndBegins() {
  HoldConsoleEvents();
}

void StreamConsole::Close(const ScreenModel& screen) {
  StreamDialogue::Close(screen);
  GiveBackConsoleEvents();
}

void StreamConsole::WriteRow(const ScreenModel& screen, int row, int columns, bool line_end) {
  if (output_is_console_) {
    wchar_t text[ScreenModel::kColumns + 2];
    size_t length = 0;
    for (int column = 1; column <= columns; ++column) {
      // Every glyph of the set lies in the Basic Multilingual Plane: one UTF-16 unit each.
      text[length++] = static_cast<wchar_t>(Cp437ToUnicode(screen.At(row, column).code));
    }
    if (line_end) {
      text[length++] = L'\r';
      text[length++] = L'\n';
    }
    WriteAllUnits(text, length, [&](const wchar_t* data, DWORD count, DWORD* written) {
      return WriteConsoleW(output_handle_, data, count, written, nullptr) != 0;
    });
    return;
  }
  char bytes[ScreenModel::kColumns * kMaxUtf8Length + 1];
  const size_t length = EncodeRowAsUtf8(screen, row, columns, line_end, bytes);
  WriteAllUnits(bytes, length, [&](const char* data, DWORD count, DWORD* written) {
    return WriteFile(output_handle_, data, count, written, nullptr) != 0;
  });
}

void StreamConsole::StartReader() {
  if (reader_thread_ != nullptr || input_ended_) return;
  reader_ = std::make_shared<ReadAhead>();
  reader_->input = input_handle_;
  auto* share = new std::shared_ptr<ReadAhead>(reader_);
  reader_thread_ = CreateThread(nullptr, 0, ReadAhead::Run, share, 0, nullptr);
  if (reader_thread_ == nullptr) {
    delete share;
    input_ended_ = true;  // no way to read the input: it ends here
  }
}

std::optional<size_t> StreamConsole::ReadInput(char* room, size_t size) {
  if (reader_thread_ == nullptr || input_ended_) return 0;
  if (!read_pending_) {
    SetEvent(reader_->wanted);
    read_pending_ = true;
  }
  // The break first: of two handles signalled at once the wait names the first.
  const HANDLE break_signal = BreakSignal();
  const HANDLE waits[2] = {break_signal, reader_->ready};
  const DWORD woken = break_signal != nullptr
                          ? WaitForMultipleObjects(2, waits, FALSE, INFINITE)
                          : WaitForMultipleObjects(1, waits + 1, FALSE, INFINITE);
  const bool chunk_came = woken == (break_signal != nullptr ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0);
  if (break_signal != nullptr && woken == WAIT_OBJECT_0) return std::nullopt;
  read_pending_ = false;
  if (!chunk_came || reader_->got == 0) {
    input_ended_ = true;  // the end of the input, or a wait that failed: no more can come
    return 0;
  }
  const size_t got = std::min<size_t>(reader_->got, size);
  std::copy_n(reader_->chunk.data(), got, room);
  return got;
}

}  // namespace qbconv
