// The console front end for scripts: used when standard input and standard output are not
// both terminals. Keys are the bytes of the input; the output is the screen's rows as plain
// UTF-8 lines, each written when the cursor leaves it.
#pragma once

#include <optional>

#include "services/console.h"
#include "services/posix/run_signals.h"

namespace qbconv {

// Drives the screen model from a byte stream and writes its finished rows to another.
class StreamConsole : public ConsoleDevice, private ScreenObserver {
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
  // Nothing to mirror: rows go out as they are left.
  void Show(const ScreenModel& screen) override;
  // The next input byte as a key; Enter for a line end and at the end of the input; nothing
  // when a signal interrupted the wait.
  std::optional<Key> WaitKey() override;
  // Throws away the input bytes read but not yet taken as keys.
  void DiscardKeys() override;
  // No tone is played on a stream, so there is nothing to wait for.
  void WaitForTone() override;
  // Holds the break signals back until the process exits.
  void EndBegins() override;
  // Writes the row under the cursor up to the cursor and gives the signals back.
  void Close(const ScreenModel& screen) override;

 private:
  static constexpr size_t kInputBlock = 4096;

  int input_fd_;
  int output_fd_;
  const ScreenModel* screen_ = nullptr;
  // Bytes read and not yet taken are [next_input_, input_length_). Held in place, like the
  // row being written, so that neither keys nor drawing take memory from the host.
  char input_[kInputBlock] = {};
  size_t input_length_ = 0;
  size_t next_input_ = 0;
  bool input_ended_ = false;
  RunSignals signals_;

  // Writes `columns` cells of `row` as UTF-8, and a line feed when `line_end`.
  void WriteRow(int row, int columns, bool line_end);
  // Reads more input, waiting for it; false when a signal woke the wait.
  bool FillInput();

  void RowLeft(int row) override;
};

}  // namespace qbconv
