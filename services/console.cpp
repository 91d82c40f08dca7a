/*
 * Carries a run's dialogue: text is written into the screen model and shown through the device
 * straight after, and keys from the device pass through a line editor to become an input field.
 * StartRun comes first, because it opens the device on the model; WaitForTone and RestoreDisplay
 * come last. The break request is shared with signal handlers and other threads, so it is looked
 * at before an item is printed and before each wait for a key, and a request found there leaves by
 * exception. The forms of numbers and fields are worked out by free functions without shared
 * state.
 */
#include "services/console.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "services/run_error.h"

namespace qbconv {

namespace {

// Set from a POSIX signal handler or from the thread on which Windows runs the console's
// control handler: a lock-free atomic is safe in both.
std::atomic<bool> break_request{false};
// An atomic with a lock could hang if a signal handler interrupted the very thread that holds the
// lock.
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char kCursorLeft = 29;
constexpr char kNoCodeCharacter = 0;
// Whole values below this have at most 16 digits, so they fit both `reversed` and uint64_t.
constexpr double kLargestWholeForm = 1e16;

bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

void RequestBreak() {
  break_request.store(true);
}

bool BreakRequested() {
  return break_request.load();
}

bool TakeBreakRequest() {
  // Reading and clearing are one step, so a request that comes in between cannot be lost.
  return break_request.exchange(false);
}

ShortText& ShortText::Append(std::string_view part) {
  const size_t room = kCapacity - length_;
  // What does not fit is dropped without notice: with 40 of the 48 bytes used, a part of 12 adds
  // 8.
  const size_t taken = part.size() < room ? part.size() : room;
  part.copy(bytes_ + length_, taken);
  length_ += taken;
  return *this;
}

ShortText ListForm(double value) {
  ShortText form;
  form.Append(value < 0 ? "-" : " ");
  const double magnitude = std::fabs(value);
  char digits[32];
  size_t count = 0;
  // Infinity and NaN fail this test, so the cast to an integer never meets them.
  if (magnitude == std::floor(magnitude) && magnitude < kLargestWholeForm) {
    // Spelt out by hand: the run's numbers are whole, and the report must not allocate.
    auto whole = static_cast<uint64_t>(magnitude);
    char reversed[20];
    size_t length = 0;
    // The body runs at least once so that 0 gives a digit; 120 is stored as 0, 2, 1 and then
    // turned round.
    do {
      reversed[length++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole > 0);
    while (length > 0) digits[count++] = reversed[--length];
  } else {
    // Never printed by the run; single precision shows at most seven digits.
    const int written = std::snprintf(digits, sizeof digits, "%.7G", magnitude);
    count = written > 0 ? static_cast<size_t>(written) : 0;
  }
  form.Append(std::string_view(digits, count));
  form.Append(" ");
  return form;
}

// The result is a view into `line`, so it lasts no longer than the typed characters do.
std::string_view TakeTextField(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsLeadingBlank(line[start])) ++start;
  line.remove_prefix(start);
  if (line.empty()) return line;
  if (line.front() == '"') {
    line.remove_prefix(1);
    // Commas inside quotes are kept, and without a closing quote the rest of the line is taken.
    return line.substr(0, line.find('"'));
  }
  // Typing A.BAS, B gives A.BAS; blanks before the comma would stay in the field.
  return line.substr(0, line.find(','));
}

Console::Console(ConsoleDevice& device, TextPool& pool) : device_(device), pool_(pool) {}

void Console::StartRun() {
  // Cleared before the device takes the break signals, never after: a break that comes while
  // the device starts (a terminal slow to say where its cursor is) is kept.
  TakeBreakRequest();
  device_.Open(screen_);
  screen_.SetAttribute(7);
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
  // View points into this object, so it must be kept until the characters are written.
  const ShortText form = ListForm(value);
  ApplyFitRule(static_cast<int>(form.View().size()));
  WriteChars(form.View());
}

void Console::NewLine() {
  // No break check is made here, so a line end can be written while a run is being ended.
  screen_.LineEnd();
  device_.Show(screen_);
}

void Console::SetColour(int foreground) {
  if (foreground < 0 || foreground > 31) RaiseError(ErrorCode::kIllegalFunctionCall);
  constexpr uint8_t kBackground = 0x70;
  constexpr uint8_t kBlink = 0x80;
  // The background bits are kept and the blink bit is cleared: from attribute 0x17, colour 20
  // gives 0x94, colour 4 gives 0x14.
  uint8_t attribute = (screen_.Attribute() & kBackground) | (foreground % 16);
  if (foreground >= 16) attribute |= kBlink;
  screen_.SetAttribute(attribute);
  device_.Show(screen_);
}

TextValue Console::InputText(std::string_view prompt) {
  WriteChars(prompt);
  WriteChars("?");
  WriteChars(" ");
  const std::string_view line = ReadInputLine();
  NewLine();
  // The field is copied into the pool because `line` still points into the buffer that the next
  // input overwrites.
  return TextValue::Copy(pool_, TakeTextField(line));
}

void Console::EndRun() {
  // The device is told before the throw, so a break during unwinding finds the end already begun.
  EndRunInPlace();
  throw RunEnded{};
}

void Console::EndRunInPlace() {
  device_.EndBegins();
}

void Console::WaitForTone() {
  device_.WaitForTone();
}

void Console::RestoreDisplay() {
  device_.Close(screen_);
}

void Console::CheckBreak() {
  device_.ReadWaitingKeys();
  if (!TakeBreakRequest()) return;
  device_.DiscardKeys();
  EndRun();
}

void Console::ApplyFitRule(int length) {
  const int column = screen_.CursorColumn();
  // An item may end exactly in the last column. One longer than a whole row starts where the
  // cursor is, since a fresh row could not hold it either.
  if (column + length - 1 > ScreenModel::kColumns && length <= ScreenModel::kColumns) NewLine();
}

void Console::StepBackOneCell() {
  const char step[] = {kCursorLeft};
  WriteChars(std::string_view(step, 1));
  WriteChars(" ");
  // The blank moved the cursor on again, so a second step back is needed.
  WriteChars(std::string_view(step, 1));
}

std::string_view Console::ReadInputLine() {
  typed_length_ = 0;
  for (;;) {
    CheckBreak();
    const std::optional<Key> key = device_.WaitKey();
    if (!key) continue;
    switch (key->kind) {
      case Key::Kind::kEnter:
        return std::string_view(typed_, static_cast<size_t>(typed_length_));
      case Key::Kind::kBackspace:
      case Key::Kind::kLeft:
        // On an empty line the key does nothing, which keeps the prompt from being erased.
        if (typed_length_ > 0) {
          --typed_length_;
          StepBackOneCell();
        }
        break;
      case Key::Kind::kEsc:
        while (typed_length_ > 0) {
          --typed_length_;
          StepBackOneCell();
        }
        break;
      case Key::Kind::kNoCode:
      case Key::Kind::kCharacter: {
        // This leaves the switch, not the loop: a full line ignores further characters but still
        // takes Enter, Backspace and Esc.
        if (typed_length_ >= kMaxInputLength) break;
        const char code =
            key->kind == Key::Kind::kNoCode ? kNoCodeCharacter : static_cast<char>(key->code);
        typed_[typed_length_++] = code;
        WriteChars(std::string_view(&code, 1));
        break;
      }
    }
  }
}

}  // namespace qbconv
