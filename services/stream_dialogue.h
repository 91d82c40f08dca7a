// What the console front ends for scripts share on every host: keys are the bytes of the
// input, and the screen's rows go out as plain lines, each when the cursor leaves it. A host
// supplies only the reading of a block of input and the writing of a row.
#pragma once

#include <cstddef>
#include <optional>

#include "services/code_page_437.h"
#include "services/console.h"
#include "services/stream_keys.h"

namespace qbconv {

// The keys of a byte stream, read a block at a time into room held in place, so that reading
// keys takes no memory from the host: the key reading of the stream dialogue, which a
// terminal's plain line form shares.
class StreamKeyReader {
 public:
  static constexpr size_t kInputBlock = 4096;

  // The next input byte as a key; Enter for a line end and at the end of the input; nothing
  // when a break woke the wait or came before the bytes did. `read(room, size)` waits for
  // input and reads at most `size` bytes of it into `room`: how many were read, 0 at the end
  // of the input (a read failure ends it too), nothing when a break woke the wait.
  template <typename Read>
  std::optional<Key> Next(Read&& read);
  // True when the input has ended and every byte of it was taken: the Enter that Next gives
  // now stands for the end.
  bool AtEnd() const { return input_ended_ && next_input_ == input_length_; }
  // True when bytes read wait to be taken as keys.
  bool HasWaiting() const { return next_input_ < input_length_; }
  // Throws away the bytes read but not yet taken as keys.
  void Discard();

 private:
  // Bytes read and not yet taken are [next_input_, input_length_).
  char input_[kInputBlock] = {};
  size_t input_length_ = 0;
  size_t next_input_ = 0;
  bool input_ended_ = false;
};

template <typename Read>
std::optional<Key> StreamKeyReader::Next(Read&& read) {
  if (next_input_ == input_length_) {
    if (input_ended_) return Key::Enter();
    next_input_ = 0;
    const std::optional<size_t> got = read(input_, sizeof input_);
    input_length_ = got.value_or(0);
    input_ended_ = got == size_t{0};
    // A break requested by the time the wait ends came first: it wins over the bytes, and
    // over the Enter that the end of the input stands for.
    if (!got || BreakRequested()) return std::nullopt;
    if (input_ended_) return Key::Enter();
  }
  return KeyOfStreamByte(static_cast<uint8_t>(input_[next_input_++]));
}

// Drives the screen model from a byte stream and hands its finished rows to the host.
class StreamDialogue : public ConsoleDevice, private ScreenObserver {
 public:
  static constexpr size_t kInputBlock = StreamKeyReader::kInputBlock;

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
  // Held in place, like the row being written, so that neither keys nor drawing take memory
  // from the host.
  StreamKeyReader keys_;

  void RowLeft(int row) override;
};

// Puts `columns` cells of `row` into `out` as UTF-8, then an LF when `line_end`; returns the
// length. `out` has room for a whole row and its line end.
size_t EncodeRowAsUtf8(const ScreenModel& screen, int row, int columns, bool line_end,
                       char (&out)[ScreenModel::kColumns * kMaxUtf8Length + 1]);

}  // namespace qbconv
