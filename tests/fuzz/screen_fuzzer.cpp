// The screen model and the console's line editor on arbitrary output and key sequences.
// Checked after every console operation and between every two keys: the cursor stays on the
// screen (a wrap-pending cursor only on row 24); row 25 changes only while the cursor stands
// on it, or when code 12 blanks the whole screen, so that no scroll ever touches it. The
// line the editor returns is the first field of the line that a plain model of the editing
// keys gives, and out-of-range colours fail with error 5 leaving the attribute as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "services/console.h"
#include "services/run_error.h"
#include "services/screen_model.h"
#include "services/text_value.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/raised_error.h"
#include "tests/support/scripted_console_device.h"

namespace qbconv {
namespace {

constexpr uint8_t kClearScreen = 12;
constexpr int kBottomRow = ScreenModel::kRows;

using Row = std::array<Cell, ScreenModel::kColumns>;

Row BottomRow(const ScreenModel& screen) {
  Row row;
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    row[column - 1] = screen.At(kBottomRow, column);
  }
  return row;
}

// Watches the screen from one checkpoint to the next.
class ScreenWatch {
 public:
  explicit ScreenWatch(const ScreenModel& screen) : screen_(screen) { Mark(); }

  // The code 12 may have been written since the last checkpoint.
  void AllowClear() { clear_allowed_ = true; }

  void Check() {
    int row = screen_.CursorRow();
    int column = screen_.CursorColumn();
    FUZZ_CHECK(row >= 1 && row <= ScreenModel::kRows);
    FUZZ_CHECK(column >= 0 && column <= ScreenModel::kColumns);
    if (screen_.WrapPending()) {
      FUZZ_CHECK(row == ScreenModel::kWindowRows);
      FUZZ_CHECK(screen_.WrapRow() == ScreenModel::kWindowRows || screen_.WrapRow() == kBottomRow);
    }
    for (int r = 1; r <= ScreenModel::kRows; ++r) {
      FUZZ_CHECK(screen_.WrittenExtent(r) >= 0 &&
                 screen_.WrittenExtent(r) <= ScreenModel::kColumns);
    }
    if (!cursor_was_on_bottom_row_ && !clear_allowed_)
      FUZZ_CHECK(BottomRow(screen_) == bottom_row_);
    Mark();
  }

 private:
  const ScreenModel& screen_;
  Row bottom_row_;
  bool cursor_was_on_bottom_row_ = false;
  bool clear_allowed_ = false;

  void Mark() {
    bottom_row_ = BottomRow(screen_);
    // A wrap-pending cursor that came from row 25 has left it: the next write scrolls.
    cursor_was_on_bottom_row_ = screen_.CursorRow() == kBottomRow && !screen_.WrapPending();
    clear_allowed_ = false;
  }
};

Key KeyOfByte(uint8_t byte) {
  switch (byte) {
    case 13:
      return Key::Enter();
    case 8:
      return Key::Backspace();
    case 27:
      return Key::Esc();
    case 0xF0:
      return Key::Left();
    case 0xF1:
      return Key::NoCode();
    default:
      return Key::Character(byte);
  }
}

// The line that the editing keys leave, up to the first Enter.
std::string EditedLine(const std::deque<Key>& keys) {
  std::string line;
  for (const Key& key : keys) {
    switch (key.kind) {
      case Key::Kind::kEnter:
        return line;
      case Key::Kind::kBackspace:
      case Key::Kind::kLeft:
        if (!line.empty()) line.pop_back();
        break;
      case Key::Kind::kEsc:
        line.clear();
        break;
      case Key::Kind::kNoCode:
        if (line.size() < 255) line.push_back('\0');
        break;
      case Key::Kind::kCharacter:
        if (line.size() < 255) line.push_back(static_cast<char>(key.code));
        break;
    }
  }
  return line;
}

// The first field of a typed line: leading blanks (space, tab, LF) skipped; a quoted field
// runs to the next quote or the end; any other runs to the first comma or the end.
std::string FirstField(std::string_view line) {
  size_t start = line.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  return std::string(line.substr(0, line.find(',')));
}

}  // namespace
}  // namespace qbconv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qbconv;
  FuzzInput input(data, size);
  ErrorTrap::Instance().Reset();
  const int start_row = 1 + input.Byte() % ScreenModel::kRows;
  const int start_column = 1 + input.Byte() % ScreenModel::kColumns;

  TextPool pool(0);
  testing::ScriptedConsoleDevice device;
  device.open_row = start_row;
  device.open_column = start_column;
  Console console(device, pool);
  console.StartRun();
  ScreenWatch watch(console.Screen());
  watch.Check();
  // The screen is checked between every two keys of an input line.
  device.before_each_key = [&watch](const Key& key) {
    watch.Check();
    if (key == Key::Character(kClearScreen)) {
      watch.AllowClear();  // echoed, unless the line is full; either way allowed
    }
  };

  // Each operation: one byte naming it, then for texts a length byte and that many bytes.
  auto take_text = [&input]() {
    std::string text;
    for (int count = input.Byte(); count > 0 && !input.Done(); --count) {
      text.push_back(static_cast<char>(input.Byte()));
    }
    return text;
  };
  while (!input.Done()) {
    const uint8_t operation = input.Byte();
    switch (operation % 7) {
      case 0:
      case 1: {
        std::string text = take_text();
        if (text.find(static_cast<char>(kClearScreen)) != std::string::npos) watch.AllowClear();
        if (operation % 7 == 0) {
          console.PrintText(text);
        } else {
          console.WriteChars(text);
        }
        break;
      }
      case 2:
        console.NewLine();
        break;
      case 3:
        console.PrintNumber(static_cast<int16_t>(input.Word()));
        break;
      case 4: {
        const int colour = static_cast<int>(input.Byte()) - 40;
        const uint8_t before = console.Screen().Attribute();
        const int error = testing::ErrorOf([&] { console.SetColour(colour); });
        if (error == 0) {
          FUZZ_CHECK(colour >= 0 && colour <= 31);
          FUZZ_CHECK((console.Screen().Attribute() & 0x0F) == colour % 16);
        } else {
          FUZZ_CHECK(error == static_cast<int>(ErrorCode::kIllegalFunctionCall));
          FUZZ_CHECK(colour < 0 || colour > 31);
          FUZZ_CHECK(console.Screen().Attribute() == before);
        }
        break;
      }
      default: {
        std::string prompt = take_text();
        if (prompt.find(static_cast<char>(kClearScreen)) != std::string::npos) watch.AllowClear();
        std::deque<Key> keys;
        for (char byte : take_text()) keys.push_back(KeyOfByte(static_cast<uint8_t>(byte)));
        const std::string expected = FirstField(EditedLine(keys));
        device.keys = keys;
        TextValue field = console.InputText(prompt);
        FUZZ_CHECK(field.View() == expected);
        device.keys.clear();
        break;
      }
    }
    watch.Check();
  }
  return 0;
}
