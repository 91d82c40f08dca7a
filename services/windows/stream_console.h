// The console front end for scripts on Windows: used when standard input or standard output is
// not the console. The same rules as on POSIX, byte for byte: keys are the bytes of the input,
// the output is the screen's rows as UTF-8 lines, each written when the cursor leaves it. Both
// streams are raw handles, so no text mode adds a CR before an LF or ends the input at a
// Ctrl-Z. When the output is the console itself, the rows go to it as characters.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "services/console.h"

namespace qbconv {

// Drives the screen model from a byte stream and writes its finished rows to another.
class StreamConsole : public ConsoleDevice, private ScreenObserver {
 public:
  // Reads keys from standard input and writes rows to standard output.
  StreamConsole();
  // Reads keys from `input` and writes rows to `output` (both Windows handles).
  StreamConsole(void* input, void* output);
  ~StreamConsole() override;
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  // Puts the cursor on row 25, column 1, observes the model, starts the reader of the input
  // and lets Ctrl+C, Ctrl+Break and the close events request a break.
  void Open(ScreenModel& screen) override;
  // Nothing to mirror: rows go out as they are left.
  void Show(const ScreenModel& screen) override;
  // The next input byte as a key; Enter for a line end and at the end of the input; nothing
  // when a break woke the wait.
  std::optional<Key> WaitKey() override;
  // Throws away the input bytes read but not yet taken as keys.
  void DiscardKeys() override;
  // No tone is played on a stream, so there is nothing to wait for.
  void WaitForTone() override;
  // Writes the row under the cursor up to the cursor and gives the control events back.
  void Close(const ScreenModel& screen) override;

 private:
  struct ReadAhead;  // the thread that waits on the input for us

  void* input_handle_;
  void* output_handle_;
  bool output_is_console_ = false;
  const ScreenModel* screen_ = nullptr;
  static constexpr size_t kReadChunk = 4096;

  char input_[kReadChunk] = {};  // the last chunk read; bytes from next_input_ not yet taken
  size_t input_length_ = 0;
  size_t next_input_ = 0;
  bool input_ended_ = false;
  bool read_pending_ = false;  // a read has been asked of the reader and not yet taken
  std::shared_ptr<ReadAhead> reader_;
  void* reader_thread_ = nullptr;

  // Writes `columns` cells of `row`, and a line end when `line_end`; allocates nothing.
  void WriteRow(int row, int columns, bool line_end);
  // Starts the thread that reads the input, once.
  void StartReader();
  // Reads more input, waiting for it; false when a break woke the wait.
  bool FillInput();

  void RowLeft(int row) override;
};

}  // namespace qbconv
