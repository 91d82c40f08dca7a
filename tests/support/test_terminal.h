// A small terminal emulator for the tests of the terminal display forms: it understands exactly
// the sequences the console may send and notes anything else, so a stray control byte or an
// unknown sequence fails the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/code_page_437.h"
#include "services/control_sequences.h"

namespace qbconv::testing {

// A small terminal emulator that understands exactly the sequences the console may send and
// notes anything else, so a stray control byte or an unknown sequence fails the test.
class TestTerminal {
 public:
  // Rows and columns count from 1 as in the control sequences, while the vectors count from 0,
  // hence the - 1 at each access. The scroll region starts as the whole screen.
  TestTerminal(int rows, int columns)
      : rows_(rows),
        columns_(columns),
        glyphs_(rows, std::vector<std::string>(columns, " ")),
        attributes_(rows, std::vector<std::string>(columns, "\x1b[0m")),
        bottom_(rows) {}

  // Fills every row with a letter of its own, standing for what the shell left.
  void FillWithHostText() {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        // Row 1 gets b, row 25 z and row 26 a; from row 27 on the letters repeat.
        glyphs_[row - 1][column - 1] = std::string(1, static_cast<char>('a' + row % 26));
      }
    }
  }
  void SetCursor(int row, int column) {
    row_ = row;
    column_ = column;
  }

  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        // No state is carried from one call to the next, so a sequence must be whole within
        // `bytes`; one cut off at the end is noted as a fault.
        i = ControlSequence(bytes, i);
      } else if (byte == '\n') {
        LineFeed();
        ++i;
      } else if (byte == '\r') {
        column_ = 1;
        wrap_pending_ = false;
        ++i;
      } else if (byte == '\a') {
        ++bells_;
        ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        faults_.push_back("control byte " + std::to_string(byte));
        ++i;
      } else {
        // The lead byte of a UTF-8 character tells its length: 0xC9 starts two bytes, 0xE2 three.
        // The whole character fills one cell.
        const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        Print(std::string(bytes.substr(i, length)));
        i += length;
      }
    }
  }

  // Columns `first` to `last` of `row` as one string of glyphs.
  std::string Text(int row, int first = 1, int last = 0) const {
    // A `last` of 0 stands for the full width.
    if (last == 0) last = columns_;
    std::string text;
    for (int column = first; column <= last; ++column) text += glyphs_[row - 1][column - 1];
    return text;
  }
  const std::string& Glyph(int row, int column) const { return glyphs_[row - 1][column - 1]; }
  const std::string& AttributeAt(int row, int column) const {
    return attributes_[row - 1][column - 1];
  }
  int Row() const { return row_; }
  int Column() const { return column_; }
  int Bells() const { return bells_; }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  int rows_;
  int columns_;
  std::vector<std::vector<std::string>> glyphs_;
  std::vector<std::vector<std::string>> attributes_;
  // The colour is kept as the text of the sequence that set it, so a test can compare a cell
  // directly with AttributeSequence.
  std::string attribute_ = "\x1b[0m";
  int row_ = 1;
  int column_ = 1;
  // Set once a glyph has filled the last column. The cursor stays on that column and only the next
  // glyph moves to a new line, so a full last row does not scroll by itself.
  bool wrap_pending_ = false;
  // The first and last row of the scroll region, both included.
  int top_ = 1;
  int bottom_;
  int bells_ = 0;
  std::vector<std::string> faults_;

  size_t ControlSequence(std::string_view bytes, size_t start) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
      faults_.push_back("escape without [");
      return start + 1;
    }
    // Runs over digits, semicolons and question marks to the letter that names the sequence.
    size_t end = start + 2;
    while (end < bytes.size() &&
           (bytes[end] == ';' || bytes[end] == '?' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
      ++end;
    }
    if (end >= bytes.size()) {
      faults_.push_back("unfinished sequence");
      return end;
    }
    const std::string parameters(bytes.substr(start + 2, end - start - 2));
    const std::vector<int> numbers = Numbers(parameters);
    // A parameter that is absent or 0 takes the fallback: 5H has the single number 5 and goes to
    // row 5, column 1.
    auto number = [&](size_t index, int fallback) {
      return index < numbers.size() && numbers[index] > 0 ? numbers[index] : fallback;
    };
    // Every sequence that gets this far drops a pending wrap, even a mere change of colour.
    wrap_pending_ = false;
    switch (bytes[end]) {
      case 'H':
        row_ = number(0, 1);
        column_ = number(1, 1);
        break;
      case 'r':
        // Without parameters the region becomes the whole screen again. Setting it also sends the
        // cursor to the top left corner.
        top_ = number(0, 1);
        bottom_ = number(1, rows_);
        row_ = 1;
        column_ = 1;
        break;
      case 'X':
        // Erases without moving the cursor and stops at the right edge: with 80 columns, 10X at
        // column 75 clears columns 75 to 80.
        for (int i = 0; i < number(0, 1) && column_ + i <= columns_; ++i) Erase(row_, column_ + i);
        break;
      case 'K':
        for (int column = column_; column <= columns_; ++column) Erase(row_, column);
        break;
      case 'C':
        column_ = std::min(columns_, column_ + number(0, 1));
        break;
      case 'A':
        row_ = std::max(1, row_ - number(0, 1));
        break;
      case 'J':
        for (int column = column_; column <= columns_; ++column) Erase(row_, column);
        for (int row = row_ + 1; row <= rows_; ++row) {
          for (int column = 1; column <= columns_; ++column) Erase(row, column);
        }
        break;
      case 'm':
        // The new sequence replaces the old colour entirely and is not merged with it, so each one
        // must state the full attribute.
        attribute_ = std::string(bytes.substr(start, end + 1 - start));
        break;
      default:
        // Showing the cursor is the one private sequence accepted here; hiding it counts as a
        // fault.
        if (parameters != "?25" || bytes[end] != 'h') {
          faults_.push_back("sequence " + parameters + bytes[end]);
        }
    }
    return end + 1;
  }

  static std::vector<int> Numbers(const std::string& parameters) {
    // Begins with a single 0, so an empty text still gives one number. The text 5;10 gives 5, then
    // 5 and 0, then 5 and 10.
    std::vector<int> numbers{0};
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  void Erase(int row, int column) {
    glyphs_[row - 1][column - 1] = " ";
    // An erased cell takes the colour in force, not the default one.
    attributes_[row - 1][column - 1] = attribute_;
  }

  void LineFeed() {
    wrap_pending_ = false;
    // Only the bottom row of the region scrolls. Elsewhere the cursor moves down, and on the last
    // row of the screen below the region it stays. The column is kept in each case.
    if (row_ != bottom_) {
      if (row_ < rows_) ++row_;
      return;
    }
    // Index `row` is the row below, since the vectors count from 0. With a region of 1 to 24, rows
    // 2 to 24 move up to 1 to 23, row 24 is blanked and row 25 is untouched.
    for (int row = top_; row < bottom_; ++row) {
      glyphs_[row - 1] = glyphs_[row];
      attributes_[row - 1] = attributes_[row];
    }
    for (int column = 1; column <= columns_; ++column) Erase(bottom_, column);
  }

  void Print(const std::string& glyph) {
    // The wrap put off by the previous glyph happens now, before this one is placed, and may
    // scroll the region.
    if (wrap_pending_) {
      column_ = 1;
      LineFeed();
    }
    glyphs_[row_ - 1][column_ - 1] = glyph;
    attributes_[row_ - 1][column_ - 1] = attribute_;
    if (column_ < columns_) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }
};

// The UTF-8 glyphs of the screen codes `codes`.
inline std::string Glyphs(std::string_view codes) {
  return Cp437ToUtf8(codes);
}

// The SGR sequence of PC attribute `attribute`.
inline std::string AttributeSequence(uint8_t attribute) {
  std::string out;
  AppendAttribute(out, attribute);
  return out;
}

}  // namespace qbconv::testing
