/*
 * Turns written bytes into cells, cursor moves and observer events. Write passes each byte to
 * ApplyControl first, and what that declines goes to StoreCharacter as a glyph. A character that
 * fills column 80 of row 24 or 25 at the end of a write leaves the cursor in column 0, and the
 * scroll it calls for waits for the next write. Where a row is left by a line end or a wrap,
 * RowLeft is sent before any scroll, so that the observer can still read the row's cells.
 */
#include "services/screen_model.h"

#include <algorithm>

namespace qbconv {

namespace {

constexpr uint8_t kBell = 7;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kHome = 11;
constexpr uint8_t kClear = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kCursorRight = 28;
constexpr uint8_t kCursorLeft = 29;
constexpr uint8_t kCursorUp = 30;
constexpr uint8_t kCursorDown = 31;
constexpr int kTabWidth = 8;

}  // namespace

ScreenModel::ScreenModel() {
  for (int row = 1; row <= kRows; ++row) BlankRow(row);
}

void ScreenModel::SetCursor(int row, int column) {
  // Out-of-range positions go to the nearest edge, and the observer is not told of the move.
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  wrap_row_ = 0;
}

void ScreenModel::Write(std::string_view chars) {
  if (chars.empty()) return;
  // Column 0 would index before the row's first cell, so the delayed scroll comes first, whatever
  // the byte. A line end written now therefore scrolls twice: once here and once in DoLineEnd.
  if (WrapPending()) ResolveWrapPending();
  for (size_t i = 0; i < chars.size(); ++i) {
    const auto code = static_cast<uint8_t>(chars[i]);
    const bool more_follow = i + 1 < chars.size();
    if (!ApplyControl(code, more_follow)) StoreCharacter(code, more_follow);
  }
}

void ScreenModel::LineEnd() {
  Write("\r");
}

void ScreenModel::BlankRow(int row) {
  cells_[row - 1].fill(Cell{' ', attribute_});
  extent_[row - 1] = 0;
}

void ScreenModel::ScrollWindow() {
  // Rows 2 to 24 land on 1 to 23; the extents move with them, and row 25 stays out of the range.
  std::move(cells_.begin() + 1, cells_.begin() + kWindowRows, cells_.begin());
  std::move(extent_.begin() + 1, extent_.begin() + kWindowRows, extent_.begin());
  BlankRow(kWindowRows);
  if (observer_ != nullptr) observer_->Scrolled();
}

void ScreenModel::ResolveWrapPending() {
  if (observer_ != nullptr) observer_->RowLeft(wrap_row_);
  ScrollWindow();
  row_ = kWindowRows;
  column_ = 1;
  wrap_row_ = 0;
}

void ScreenModel::DoLineEnd() {
  if (observer_ != nullptr) observer_->RowLeft(row_);
  column_ = 1;
  // Row 25 takes this branch too: the window scrolls and the cursor goes up to row 24.
  if (row_ >= kWindowRows) {
    ScrollWindow();
    row_ = kWindowRows;
  } else {
    ++row_;
  }
}

void ScreenModel::StoreCharacter(uint8_t code, bool more_follow) {
  cells_[row_ - 1][column_ - 1] = Cell{code, attribute_};
  extent_[row_ - 1] = std::max(extent_[row_ - 1], column_);
  if (observer_ != nullptr) observer_->CellStored(row_, column_);
  if (++column_ <= kColumns) return;
  // Above row 24 the wrap is immediate, even for the last character of a write, since it needs no
  // scroll.
  if (row_ < kWindowRows) {
    if (observer_ != nullptr) observer_->RowLeft(row_);
    ++row_;
    column_ = 1;
  } else if (more_follow) {
    if (observer_ != nullptr) observer_->RowLeft(row_);
    ScrollWindow();
    row_ = kWindowRows;
    column_ = 1;
  } else {
    // The cursor counts as on row 24 even when row 25 was filled; wrap_row_ keeps the real row for
    // RowLeft and ShownCursorRow.
    wrap_row_ = row_;
    row_ = kWindowRows;
    column_ = 0;
  }
}

bool ScreenModel::ApplyControl(uint8_t code, bool more_follow) {
  switch (code) {
    case kBell:
      if (observer_ != nullptr) observer_->Bell();
      return true;
    case kTab: {
      // Blanks up to the next stop: column 10 gives 8 - 9 % 8 = 7, so columns 10 to 16 are
      // overwritten and the cursor stands in 17. Before the last blank more always follows, so a
      // wrap can be left pending only by the last one.
      const int blanks = kTabWidth - (column_ - 1) % kTabWidth;
      for (int i = 1; i <= blanks; ++i) StoreCharacter(' ', more_follow || i < blanks);
      return true;
    }
    case kLineFeed:
    case kCarriageReturn:
      DoLineEnd();
      return true;
    case kHome:
      row_ = 1;
      column_ = 1;
      return true;
    case kClear:
      for (int row = 1; row <= kRows; ++row) BlankRow(row);
      if (observer_ != nullptr) observer_->Cleared();
      row_ = 1;
      column_ = 1;
      return true;
    case kCursorRight:
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ < kWindowRows) {
        ++row_;
        column_ = 1;
      }
      return true;
    case kCursorLeft:
      if (column_ > 1) {
        --column_;
      } else if (row_ > 1) {
        row_ = std::min(row_ - 1, kWindowRows);
        column_ = kColumns;
      }
      return true;
    case kCursorUp:
      if (row_ > 1) --row_;
      return true;
    case kCursorDown:
      // Moving down stops at row 24; a cursor already on row 25 stays there.
      if (row_ < kWindowRows) ++row_;
      return true;
    default:
      return false;
  }
}

}  // namespace qbconv
