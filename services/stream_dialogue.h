// What the console front ends for scripts share on every host: keys are the bytes of the
// input, and the screen's rows go out as plain lines, each when the cursor leaves it. A host
// supplies only the reading of a block of input and the writing of a row.
#pragma once

#include <cstddef>
#include <optional>

#include "services/code_page_437.h"
#include "services/console.h"

namespace qbconv {

// Drives the screen model from a byte stream and hands its finished rows to the host.
class StreamDialogue : public ConsoleDevice, private ScreenObserver {
 public:
  static constexpr size_t kInputBlock = 4096;

  // Puts the cursor on row 25, column 1 and observes the model.
  void Open(ScreenModel& screen) override;
  // Nothing to mirror: rows go out as they are left.
  void Show(const ScreenModel& screen) override;
  // The next input byte as a key; Enter for a line end and at the end of the input; nothing
  // when a break woke the wait or came before the bytes did.
  std::optional<Key> WaitKey() override;
  // Throws away the input bytes read but not yet taken as keys.
  void DiscardKeys() override;
  // No tone is played on a stream, so there is nothing to wait for.
  void WaitForTone() override;
  // Writes the row under the cursor up to the cursor.
  void Close(const ScreenModel& screen) override;

 protected:
  // Waits for input and reads at most `size` bytes of it into `room`: how many were read, 0
  // at the end of the input (a read failure ends it too), nothing when a break woke the wait.
  virtual std::optional<size_t> ReadInput(char* room, size_t size) = 0;
  // Writes `columns` cells of `row` of `screen`, and a line end when `line_end`; allocates
  // nothing, and a closed output swallows the row.
  virtual void WriteRow(const ScreenModel& screen, int row, int columns, bool line_end) = 0;

 private:
  const ScreenModel* screen_ = nullptr;
  // Bytes read and not yet taken are [next_input_, input_length_). Held in place, like the
  // row being written, so that neither keys nor drawing take memory from the host.
  char input_[kInputBlock] = {};
  size_t input_length_ = 0;
  size_t next_input_ = 0;
  bool input_ended_ = false;

  void RowLeft(int row) override;
};

// Puts `columns` cells of `row` into `out` as UTF-8, then an LF when `line_end`; returns the
// length. `out` has room for a whole row and its line end.
size_t EncodeRowAsUtf8(const ScreenModel& screen, int row, int columns, bool line_end,
                       char (&out)[ScreenModel::kColumns * kMaxUtf8Length + 1]);

}  // namespace qbconv
