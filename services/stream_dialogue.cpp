#include "services/stream_dialogue.h"

#include "services/code_page_437.h"
#include "services/stream_keys.h"

namespace qbconv {

void StreamDialogue::Open(ScreenModel& screen) {
  screen_ = &screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(this);
}

void StreamDialogue::Show(const ScreenModel& /*screen*/) {}

std::optional<Key> StreamDialogue::WaitKey() {
  if (next_input_ == input_length_) {
    if (input_ended_) return Key::Enter();
    next_input_ = 0;
    const std::optional<size_t> got = ReadInput(input_, sizeof input_);
    input_length_ = got.value_or(0);
    input_ended_ = got == size_t{0};
    // A break requested by the time the wait ends came first: it wins over the bytes, and
    // over the Enter that the end of the input stands for.
    if (!got || BreakRequested()) return std::nullopt;
    if (input_ended_) return Key::Enter();
  }
  return KeyOfStreamByte(static_cast<uint8_t>(input_[next_input_++]));
}

void StreamDialogue::DiscardKeys() {
  input_length_ = 0;
  next_input_ = 0;
}

void StreamDialogue::WaitForTone() {}

void StreamDialogue::Close(const ScreenModel& screen) {
  WriteRow(screen, screen.ShownCursorRow(), screen.ColumnsBeforeCursor(), false);
}

void StreamDialogue::RowLeft(int row) {
  WriteRow(*screen_, row, screen_->WrittenExtent(row), true);
}

size_t EncodeRowAsUtf8(const ScreenModel& screen, int row, int columns, bool line_end,
                       char (&out)[ScreenModel::kColumns * kMaxUtf8Length + 1]) {
  size_t length = 0;
  for (int column = 1; column <= columns; ++column) {
    char glyph[kMaxUtf8Length];
    const size_t glyph_length = EncodeUtf8(Cp437ToUnicode(screen.At(row, column).code), glyph);
    for (size_t index = 0; index < glyph_length; ++index) out[length++] = glyph[index];
  }
  if (line_end) out[length++] = '\n';
  return length;
}

}  // namespace qbconv
