/*
 * Writes a row out when the model reports that the cursor leaves it, and takes keys from the
 * buffered input bytes. Open must come before any row is left, since RowLeft reads the cells
 * through the pointer stored there; Close writes the last, unfinished row without a line end.
 */
#include "services/stream_dialogue.h"

#include "services/code_page_437.h"

namespace qbconv {

void StreamDialogue::Open(ScreenModel& screen) {
  screen_ = &screen;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(this);
}

void StreamDialogue::Show(const ScreenModel& /*screen*/) {}

std::optional<Key> StreamDialogue::WaitKey() {
  return keys_.Next([this](char* room, size_t size) { return ReadInput(room, size); });
}

void StreamKeyReader::Discard() {
  // The end-of-input mark stays set, so a later Next still gives Enter without reading again.
  input_length_ = 0;
  next_input_ = 0;
}

void StreamDialogue::DiscardKeys() {
  keys_.Discard();
}

void StreamDialogue::WaitForTone() {}

void StreamDialogue::Close(const ScreenModel& screen) {
  WriteRow(screen, screen.ShownCursorRow(), screen.ColumnsBeforeCursor(), false);
}

void StreamDialogue::RowLeft(int row) {
  // Cells right of the written extent are not sent, so a row nothing was written to becomes an
  // empty line.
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
