// The console front end for scripts on Windows: used when standard input or standard output is
// not the console. The same rules as on POSIX, byte for byte: keys are the bytes of the input,
// the output is the screen's rows as UTF-8 lines, each written when the cursor leaves it. Both
// streams are raw handles, so no text mode adds a CR before an LF or ends the input at a
// Ctrl-Z. When the output is the console itself, the rows go to it as characters.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "services/stream_dialogue.h"

namespace qbconv {

// The stream dialogue on Windows handles, with the console's control events as the break.
class StreamConsole : public StreamDialogue {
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
  // From here to the exit a break does nothing.
  void EndBegins() override;
  // Writes the row under the cursor up to the cursor and gives the control events back.
  void Close(const ScreenModel& screen) override;

 private:
  struct ReadAhead;  // the thread that waits on the input for us

  void* input_handle_;
  void* output_handle_;
  bool output_is_console_ = false;
  bool input_ended_ = false;
  bool read_pending_ = false;  // a read has been asked of the reader and not yet taken
  std::shared_ptr<ReadAhead> reader_;
  void* reader_thread_ = nullptr;

  // Starts the thread that reads the input, once.
  void StartReader();

  std::optional<size_t> ReadInput(char* room, size_t size) override;
  void WriteRow(const ScreenModel& screen, int row, int columns, bool line_end) override;
};

}  // namespace qbconv
