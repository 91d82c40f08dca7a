// The console front end for scripts: used when standard input and standard output are not
// both terminals. Keys are the bytes of the input; the output is the screen's rows as plain
// UTF-8 lines, each written when the cursor leaves it.
#pragma once

#include "services/posix/run_signals.h"
#include "services/stream_dialogue.h"

namespace qbconv {

// The stream dialogue on file descriptors, with the run's signals.
class StreamConsole : public StreamDialogue {
 public:
  // Reads keys from `input_fd` and writes rows to `output_fd`.
  explicit StreamConsole(int input_fd = 0, int output_fd = 1);
  ~StreamConsole() override;
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  // Puts the cursor on row 25, column 1, observes the model, lets SIGINT and SIGTERM request
  // a break (and SIGHUP and SIGQUIT, Ctrl+\, when the keys come from a terminal), and
  // ignores SIGPIPE and SIGXFSZ so that failed writes come back as errors.
  void Open(ScreenModel& screen) override;
  // Holds the break signals back until the process exits.
  void EndBegins() override;
  // Writes the row under the cursor up to the cursor and gives the signals back.
  void Close(const ScreenModel& screen) override;

 private:
  int input_fd_;
  int output_fd_;
  RunSignals signals_;

  std::optional<size_t> ReadInput(char* room, size_t size) override;
  void WriteRow(const ScreenModel& screen, int row, int columns, bool line_end) override;
};

}  // namespace qbconv
