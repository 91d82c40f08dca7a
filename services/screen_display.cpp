#include "services/screen_display.h"

#include <algorithm>

namespace qbconv {

namespace {

constexpr uint8_t kLightGrey = 7;

}  // namespace

ScreenDisplay::ScreenDisplay() {
  for (auto& row : cells_) row.fill(Cell{' ', kLightGrey});
  changed_.fill(true);
}

void ScreenDisplay::Follow(ScreenModel& screen) {
  if (wrap_row_ != 0) {
    // The model resolves a pending wrap at its next write with a scroll; the run that left it
    // has gone, so the display takes that step before the next run starts.
    ScrollWindow(kLightGrey);
    cursor_row_ = ScreenModel::kWindowRows;
    cursor_column_ = 1;
    wrap_row_ = 0;
  }
  screen.SetCursor(cursor_row_, cursor_column_);
  screen.SetObserver(this);
  screen_ = &screen;
}

void ScreenDisplay::Release() {
  if (screen_ == nullptr) return;
  wrap_row_ = screen_->WrapRow();
  cursor_row_ = screen_->ShownCursorRow();
  cursor_column_ = screen_->WrapPending() ? ScreenModel::kColumns : screen_->CursorColumn();
  screen_->SetObserver(nullptr);
  screen_ = nullptr;
}

int ScreenDisplay::CursorRow() const {
  return screen_ != nullptr ? screen_->ShownCursorRow() : cursor_row_;
}

int ScreenDisplay::CursorColumn() const {
  if (screen_ == nullptr) return cursor_column_;
  return std::min(screen_->ColumnsBeforeCursor() + 1, ScreenModel::kColumns);
}

bool ScreenDisplay::TakeRowChanged(int row) {
  const bool changed = changed_[row - 1];
  changed_[row - 1] = false;
  return changed;
}

int ScreenDisplay::TakeScrolls() {
  const int scrolls = scrolls_;
  scrolls_ = 0;
  return scrolls;
}

int ScreenDisplay::TakeTones() {
  const int tones = tones_;
  tones_ = 0;
  return tones;
}

void ScreenDisplay::ScrollWindow(uint8_t attribute) {
  std::move(cells_.begin() + 1, cells_.begin() + ScreenModel::kWindowRows, cells_.begin());
  cells_[ScreenModel::kWindowRows - 1].fill(Cell{' ', attribute});
  std::move(changed_.begin() + 1, changed_.begin() + ScreenModel::kWindowRows, changed_.begin());
  changed_[ScreenModel::kWindowRows - 1] = true;
  ++scrolls_;
}

void ScreenDisplay::CellStored(int row, int column) {
  cells_[row - 1][column - 1] = screen_->At(row, column);
  changed_[row - 1] = true;
}

void ScreenDisplay::Scrolled() {
  // What the model scrolled away was the display's too: the rows of earlier runs move up
  // with the window, and the new row 24 is the model's blank one.
  ScrollWindow(screen_->At(ScreenModel::kWindowRows, 1).attribute);
}

void ScreenDisplay::Cleared() {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      cells_[row - 1][column - 1] = screen_->At(row, column);
    }
  }
  changed_.fill(true);
}

void ScreenDisplay::Bell() {
  ++tones_;
}

}  // namespace qbconv
