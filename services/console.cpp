#include "services/console.h"

#include <cmath>
#include <csignal>
#include <cstdio>

#include "services/run_error.h"

namespace qbconv {

namespace {

volatile std::sig_atomic_t break_request = 0;

constexpr char kCursorLeft = 29;
constexpr char kNoCodeCharacter = 0;
constexpr double kLargestWholeForm = 1e16;

bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

void RequestBreak() {
  break_request = 1;
}

bool BreakRequested() {
  return break_request != 0;
}

bool TakeBreakRequest() {
  if (break_request == 0) return false;
  break_request = 0;
  return true;
}

std::string ListForm(double value) {
  std::string form = value < 0 ? "-" : " ";
  const double magnitude = std::fabs(value);
  char digits[64];
  if (magnitude == std::floor(magnitude) && magnitude < kLargestWholeForm) {
    std::snprintf(digits, sizeof digits, "%.0f", magnitude);
  } else {
    // Never printed by the run; single precision shows at most seven digits.
    std::snprintf(digits, sizeof digits, "%.7G", magnitude);
  }
  form += digits;
  form += ' ';
  return form;
}

std::string_view TakeTextField(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsLeadingBlank(line[start])) ++start;
  line.remove_prefix(start);
  if (line.empty()) return line;
  if (line.front() == '"') {
    line.remove_prefix(1);
    return line.substr(0, line.find('"'));
  }
  return line.substr(0, line.find(','));
}

Console::Console(ConsoleDevice& device, TextPool& pool) : device_(device), pool_(pool) {}

void Console::StartRun() {
  device_.Open(screen_);
  screen_.SetAttribute(7);
  TakeBreakRequest();
  device_.Show(screen_);
}

void Console::WriteChars(std::string_view text) {
  screen_.Write(text);
  device_.Show(screen_);
}

void Console::PrintText(std::string_view text) {
  CheckBreak();
  ApplyFitRule(static_cast<int>(text.size()));
  WriteChars(text);
}

void Console::PrintNumber(double value) {
  CheckBreak();
  const std::string form = ListForm(value);
  ApplyFitRule(static_cast<int>(form.size()));
  WriteChars(form);
}

void Console::NewLine() {
  screen_.LineEnd();
  device_.Show(screen_);
}

void Console::SetColour(int foreground) {
  if (foreground < 0 || foreground > 31) RaiseError(ErrorCode::kIllegalFunctionCall);
  constexpr uint8_t kBackground = 0x70;
  constexpr uint8_t kBlink = 0x80;
  uint8_t attribute = (screen_.Attribute() & kBackground) | (foreground % 16);
  if (foreground >= 16) attribute |= kBlink;
  screen_.SetAttribute(attribute);
  device_.Show(screen_);
}

TextValue Console::InputText(std::string_view prompt) {
  WriteChars(prompt);
  WriteChars("?");
  WriteChars(" ");
  const std::string line = ReadInputLine();
  NewLine();
  return TextValue::Copy(pool_, TakeTextField(line));
}

void Console::EndRun() {
  throw RunEnded{};
}

void Console::WaitForTone() {
  device_.WaitForTone();
}

void Console::RestoreDisplay() {
  device_.Close(screen_);
}

void Console::CheckBreak() {
  if (!TakeBreakRequest()) return;
  device_.DiscardKeys();
  EndRun();
}

void Console::ApplyFitRule(int length) {
  const int column = screen_.CursorColumn();
  if (column + length - 1 > ScreenModel::kColumns && length <= ScreenModel::kColumns) NewLine();
}

void Console::StepBackOneCell() {
  const char step[] = {kCursorLeft};
  WriteChars(std::string_view(step, 1));
  WriteChars(" ");
  WriteChars(std::string_view(step, 1));
}

std::string Console::ReadInputLine() {
  std::string line;
  for (;;) {
    CheckBreak();
    const std::optional<Key> key = device_.WaitKey();
    if (!key) continue;
    switch (key->kind) {
      case Key::Kind::kEnter:
        return line;
      case Key::Kind::kBackspace:
      case Key::Kind::kLeft:
        if (!line.empty()) {
          line.pop_back();
          StepBackOneCell();
        }
        break;
      case Key::Kind::kEsc:
        while (!line.empty()) {
          line.pop_back();
          StepBackOneCell();
        }
        break;
      case Key::Kind::kNoCode:
      case Key::Kind::kCharacter: {
        if (line.size() >= static_cast<size_t>(kMaxInputLength)) break;
        const char code =
            key->kind == Key::Kind::kNoCode ? kNoCodeCharacter : static_cast<char>(key->code);
        line += code;
        WriteChars(std::string_view(&code, 1));
        break;
      }
    }
  }
}

}  // namespace qbconv
