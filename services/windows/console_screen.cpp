#include "services/windows/console_screen.h"

#include <algorithm>

#include "services/code_page_437.h"
#include "services/line_view.h"
#include "services/windows/console_events.h"
#include "services/windows/console_keys.h"
#include "services/windows/console_state.h"

namespace qbconv {

namespace {

constexpr DWORD kToneFrequency = 800;  // Hz
constexpr DWORD kToneLength = 250;     // milliseconds
constexpr int kMaxRepeat = 255;        // more repeats of one key than a line can hold are lost
constexpr DWORD kRecordsPerRead = 64;

SHORT Width(const SMALL_RECT& window) {
  return static_cast<SHORT>(window.Right - window.Left + 1);
}

SHORT Height(const SMALL_RECT& window) {
  return static_cast<SHORT>(window.Bottom - window.Top + 1);
}

// True when windows `a` and `b` have the same width and height.
bool SameSize(const SMALL_RECT& a, const SMALL_RECT& b) {
  return Width(a) == Width(b) && Height(a) == Height(b);
}

CHAR_INFO CellInfo(const Cell& cell, WORD default_attribute) {
  CHAR_INFO info{};
  info.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(cell.code));
  info.Attributes = ConsoleAttribute(cell.attribute, default_attribute);
  return info;
}

// Blanks `count` cells from `origin` in `attribute`.
void Blank(HANDLE output, COORD origin, DWORD count, WORD attribute) {
  DWORD done = 0;
  FillConsoleOutputCharacterW(output, L' ', count, origin, &done);
  FillConsoleOutputAttribute(output, attribute, count, origin, &done);
}

}  // namespace

void PlaySpeakerTone() {
  Beep(kToneFrequency, kToneLength);
}

WORD ConsoleAttribute(uint8_t attribute, WORD default_attribute) {
  constexpr uint8_t kLightGrey = 7;
  constexpr uint8_t kColours = 0x7F;  // foreground 0 to 15, background 0 to 7; blink dropped
  if (attribute == kLightGrey) return default_attribute;
  return attribute & kColours;
}

ConsoleLayout ChooseLayout(const SMALL_RECT& window, COORD cursor) {
  ConsoleLayout layout;
  layout.left = window.Left;
  layout.width = Width(window);
  const SHORT cursor_row = std::clamp(cursor.Y, window.Top, window.Bottom);
  if (Width(window) >= ScreenModel::kColumns && Height(window) >= ScreenModel::kRows) {
    layout.block = true;
    layout.top = std::max(window.Top, static_cast<SHORT>(cursor_row - (ScreenModel::kRows - 1)));
  } else {
    layout.top = cursor_row;
  }
  return layout;
}

bool StandardStreamsAreTheConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

ConsoleScreen::ConsoleScreen()
    : ConsoleScreen(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)) {}

ConsoleScreen::ConsoleScreen(HANDLE input, HANDLE output, TonePlayer tone)
    : input_(input), output_(output), play_tone_(tone) {}

ConsoleScreen::~ConsoleScreen() {
  if (tone_ && tone_->joinable()) tone_->join();
  RestoreConsole();
  GiveBackConsoleEvents();
}

void ConsoleScreen::Open(ScreenModel& screen) {
  screen_ = &screen;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output_, &info);
  default_attribute_ = info.wAttributes;

  TakeConsole(input_, output_, info.wAttributes);
  TakeConsoleEvents();

  window_ = info.srWindow;
  layout_ = ChooseLayout(info.srWindow, info.dwCursorPosition);
  start_column_ =
      std::clamp(info.dwCursorPosition.X - layout_.left + 1, 1,
                 layout_.block ? ScreenModel::kColumns : std::max<int>(1, layout_.width));
  start_row_ = layout_.block ? info.dwCursorPosition.Y - layout_.top + 1 : ScreenModel::kRows;
  screen.SetCursor(start_row_, std::min(start_column_, ScreenModel::kColumns));
  screen.SetObserver(this);
}

void ConsoleScreen::Show(const ScreenModel& /*screen*/) {
  FollowWindow(false);
  if (layout_.block) {
    DrawDirtyCells();
  } else {
    DrawCurrentLine();
  }
  PlaceCursor();
}

std::optional<Key> ConsoleScreen::WaitKey() {
  for (;;) {
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    HANDLE waits[2] = {input_, BreakSignal()};
    const DWORD wait_count = waits[1] != nullptr ? 2 : 1;
    const DWORD woken = WaitForMultipleObjects(wait_count, waits, FALSE, kWindowLookInterval);
    if (woken == WAIT_TIMEOUT) {
      // A classic console whose buffer is taller than its window raises no event when only
      // the window changes its size.
      if (screen_ != nullptr && WindowResized()) Show(*screen_);
      continue;
    }
    if (woken == WAIT_OBJECT_0 + 1 && wait_count == 2) return std::nullopt;  // a break
    if (woken != WAIT_OBJECT_0) {
      RequestBreak();  // nothing can be waited for any more: nobody can type
      return std::nullopt;
    }
    INPUT_RECORD records[kRecordsPerRead];
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, kRecordsPerRead, &got) || got == 0) {
      RequestBreak();  // the console has gone: nobody can type any more
      return std::nullopt;
    }
    for (DWORD index = 0; index < got; ++index) {
      const INPUT_RECORD& record = records[index];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        Show(*screen_);
      } else if (record.EventType == KEY_EVENT) {
        const std::optional<Key> key = KeyOfKeyEvent(record.Event.KeyEvent);
        if (!key) continue;
        const int repeat = std::clamp<int>(record.Event.KeyEvent.wRepeatCount, 1, kMaxRepeat);
        for (int count = 0; count < repeat; ++count) keys_.push_back(*key);
      }
    }
  }
}

void ConsoleScreen::DiscardKeys() {
  keys_.clear();
  FlushConsoleInputBuffer(input_);
}

void ConsoleScreen::WaitForTone() {
  if (tone_ && tone_->joinable()) tone_->join();
  tone_.reset();
}

void ConsoleScreen::EndBegins() {
  HoldConsoleEvents();
}

void ConsoleScreen::Close(const ScreenModel& screen) {
  if (screen_ == nullptr) return;
  Show(screen);
  WaitForTone();
  RestoreConsole();
  GiveBackConsoleEvents();
  GiveBackCrashHandlers();
  screen_->SetObserver(nullptr);
  screen_ = nullptr;
}

void ConsoleScreen::DrawDirtyCells() {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    auto& marks = dirty_[static_cast<size_t>(row - 1)];
    int column = 1;
    while (column <= ScreenModel::kColumns) {
      if (!redraw_all_ && !marks[static_cast<size_t>(column - 1)]) {
        ++column;
        continue;
      }
      int last = column;
      while (last < ScreenModel::kColumns && (redraw_all_ || marks[static_cast<size_t>(last)])) {
        ++last;
      }
      DrawCells(row, column, last,
                COORD{static_cast<SHORT>(layout_.left + column - 1),
                      static_cast<SHORT>(layout_.top + row - 1)});
      column = last + 1;
    }
    marks.fill(false);
  }
  redraw_all_ = false;
}

void ConsoleScreen::DrawCells(int row, int first, int last, COORD at) const {
  CHAR_INFO cells[ScreenModel::kColumns];
  const int count = last - first + 1;
  for (int index = 0; index < count; ++index) {
    cells[index] = CellInfo(screen_->At(row, first + index), default_attribute_);
  }
  SMALL_RECT target{at.X, at.Y, static_cast<SHORT>(at.X + count - 1), at.Y};
  WriteConsoleOutputW(output_, cells, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &target);
}

void ConsoleScreen::DrawCurrentLine() {
  const int row = screen_->ShownCursorRow();
  // The first line of the run keeps the host's cells left of where the run began; the window
  // wraps no line on its own, so its whole width shows cells.
  const LineView view = ViewOfRow(screen_->ColumnsBeforeCursor() + 1, screen_->WrittenExtent(row),
                                  LineViewRules{.width = layout_.width,
                                                .first_column = first_line_ ? start_column_ : 1,
                                                .last_column_free = false});
  const int origin = view.origin;
  const int count = std::max(0, view.last - view.first + 1);
  const SHORT line = layout_.top;
  if (count > 0) {
    DrawCells(row, view.first, view.last, COORD{static_cast<SHORT>(layout_.left + origin), line});
  }
  const int rest = layout_.width - origin - count;
  if (rest > 0) {
    Blank(output_, COORD{static_cast<SHORT>(layout_.left + origin + count), line},
          static_cast<DWORD>(rest), default_attribute_);
  }
  line_cursor_x_ = static_cast<SHORT>(layout_.left + view.cursor);
}

void ConsoleScreen::WriteLineOut(int row) {
  const int first_column = first_line_ ? start_column_ : 1;
  const SHORT line = layout_.top;
  const COORD from{static_cast<SHORT>(layout_.left + first_column - 1), line};
  Blank(output_, from, static_cast<DWORD>(std::max(0, layout_.width - first_column + 1)),
        default_attribute_);
  SetConsoleCursorPosition(output_, from);
  // The console wraps and scrolls the line itself; each run of one attribute in one write.
  const int extent = screen_->WrittenExtent(row);
  int column = first_column;
  while (column <= extent) {
    const uint8_t attribute = screen_->At(row, column).attribute;
    wchar_t text[ScreenModel::kColumns];
    DWORD length = 0;
    while (column <= extent && screen_->At(row, column).attribute == attribute) {
      text[length++] = static_cast<wchar_t>(Cp437ToUnicode(screen_->At(row, column).code));
      ++column;
    }
    SetConsoleTextAttribute(output_, ConsoleAttribute(attribute, default_attribute_));
    DWORD written = 0;
    WriteConsoleW(output_, text, length, &written, nullptr);
  }
  SetConsoleTextAttribute(output_, default_attribute_);
  DWORD written = 0;
  WriteConsoleW(output_, L"\r\n", 2, &written, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output_, &info)) layout_.top = info.dwCursorPosition.Y;
  first_line_ = false;
}

void ConsoleScreen::FollowWindow(bool at_start) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  if (SameSize(info.srWindow, window_)) return;
  // A new size: the window is cleared and the model shown again from the window's top row.
  window_ = info.srWindow;
  const DWORD width = static_cast<DWORD>(Width(window_));
  for (SHORT row = window_.Top; row <= window_.Bottom; ++row) {
    Blank(output_, COORD{window_.Left, row}, width, default_attribute_);
  }
  layout_ = ChooseLayout(window_, COORD{window_.Left, window_.Top});
  first_line_ = false;
  if (layout_.block) {
    layout_.top = window_.Top;
    redraw_all_ = !at_start;
  }
}

bool ConsoleScreen::WindowResized() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return false;
  return !SameSize(info.srWindow, window_);
}

void ConsoleScreen::PlaceCursor() const {
  if (!layout_.block) {
    SetConsoleCursorPosition(output_, COORD{line_cursor_x_, layout_.top});
    return;
  }
  const int row = screen_->ShownCursorRow();
  const int column = screen_->WrapPending() ? ScreenModel::kColumns : screen_->CursorColumn();
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(layout_.left + column - 1),
                                          static_cast<SHORT>(layout_.top + row - 1)});
}

void ConsoleScreen::CellStored(int row, int column) {
  dirty_[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] = true;
}

void ConsoleScreen::RowLeft(int row) {
  if (!layout_.block) WriteLineOut(row);
}

void ConsoleScreen::Scrolled() {
  if (!layout_.block) return;
  // The model has moved already: cells stored but not yet drawn move up with their rows, and
  // the window's rows move up on the console, host content included.
  for (size_t row = 0; row + 1 < ScreenModel::kWindowRows; ++row) dirty_[row] = dirty_[row + 1];
  dirty_[ScreenModel::kWindowRows - 1].fill(false);
  // Rows 2 to 24 are read back and written one row higher over the window's whole width, row
  // 24 blanked: a scroll made of cell writes, which every console host shows as it is (Wine's
  // terminal view moves row 25 along with a scroll of the buffer). Host text right of column
  // 80 moves with its rows, in bands of 80 columns.
  constexpr int kMovedRows = ScreenModel::kWindowRows - 1;
  CHAR_INFO cells[kMovedRows * ScreenModel::kColumns];
  const SHORT top = layout_.top;
  for (int band = 0; band < layout_.width; band += ScreenModel::kColumns) {
    const auto band_width =
        static_cast<SHORT>(std::min(ScreenModel::kColumns, layout_.width - band));
    const auto left = static_cast<SHORT>(layout_.left + band);
    const auto right = static_cast<SHORT>(left + band_width - 1);
    const COORD size{band_width, kMovedRows};
    SMALL_RECT rows{left, static_cast<SHORT>(top + 1), right, static_cast<SHORT>(top + kMovedRows)};
    if (ReadConsoleOutputW(output_, cells, size, COORD{0, 0}, &rows)) {
      SMALL_RECT higher{left, top, right, static_cast<SHORT>(top + kMovedRows - 1)};
      WriteConsoleOutputW(output_, cells, size, COORD{0, 0}, &higher);
    }
  }
  Blank(output_, COORD{layout_.left, static_cast<SHORT>(top + kMovedRows)},
        static_cast<DWORD>(layout_.width),
        ConsoleAttribute(screen_->Attribute(), default_attribute_));
}

void ConsoleScreen::Cleared() {
  if (!layout_.block) return;
  for (auto& marks : dirty_) marks.fill(false);
  const WORD attribute = ConsoleAttribute(screen_->Attribute(), default_attribute_);
  for (int row = 0; row < ScreenModel::kRows; ++row) {
    Blank(output_, COORD{layout_.left, static_cast<SHORT>(layout_.top + row)},
          ScreenModel::kColumns, attribute);
  }
}

void ConsoleScreen::Bell() {
  // One tone at a time, as on the PC's speaker: a code 7 while a tone plays is merged with it.
  if (tone_playing_) return;
  if (tone_ && tone_->joinable()) tone_->join();  // the last tone has ended: its thread is done
  tone_playing_ = true;
  try {
    tone_.emplace([this] {
      play_tone_();
      tone_playing_ = false;
    });
  } catch (...) {
    tone_playing_ = false;
    throw;
  }
}

}  // namespace qbconv
