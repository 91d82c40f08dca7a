// The console of a run: printing at the cursor, the prompted line input, the colour, and
// the start and end of a run. All of it works on a ScreenModel; a ConsoleDevice puts the
// model in front of the user (a real terminal, or plain streams for scripts) and delivers keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "services/key.h"
#include "services/screen_model.h"
#include "services/text_value.h"

namespace qbconv {

// Thrown by Console::EndRun; caught where the run began, which finishes the run.
struct RunEnded {};

// The break request: the PC's break key, noted by a signal handler or the keyboard and taken
// by the console. Safe to call from a signal handler and from any thread.
void RequestBreak();
// True when a break has been requested and not yet taken.
bool BreakRequested();
// Clears the request and tells whether it was set.
bool TakeBreakRequest();

// How the screen model reaches the user and keys reach the model.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Takes from the host, at start-up, the memory that drawing and keys need for the whole
  // run, so that none is asked for later; throws std::bad_alloc when it cannot be had.
  virtual void SetAside() {}
  // Takes over the display: puts the model's cursor where the host's cursor stands and
  // starts observing the model.
  virtual void Open(ScreenModel& screen) = 0;
  // Mirrors what changed in the model since the last call; puts the cursor where it stands.
  virtual void Show(const ScreenModel& screen) = 0;
  // Reads the keys that wait, without blocking, so that a break key typed among them is
  // noted before the break request is looked at; other keys keep their order.
  virtual void ReadWaitingKeys() {}
  // Waits for the next key. Returns nothing when the wait was interrupted (a break request
  // may have arrived), so that the caller looks at the break request again.
  virtual std::optional<Key> WaitKey() = 0;
  // Throws away every key waiting in the keyboard buffer.
  virtual void DiscardKeys() = 0;
  // Waits until a tone started by code 7 has finished.
  virtual void WaitForTone() = 0;
  // The end of the run has begun: a break from now on must not end the process.
  virtual void EndBegins() {}
  // Gives the display back as it was found, the cursor left at the model's cursor.
  virtual void Close(const ScreenModel& screen) = 0;
};

// The console operations that the conversion and the error report use.
class Console {
 public:
  static constexpr int kMaxInputLength = 255;

  Console(ConsoleDevice& device, TextPool& pool);

  // Takes over the screen where the host left the cursor; attribute 7, no break request.
  void StartRun();
  // Writes the characters at the cursor; no fit rule, no break check.
  void WriteChars(std::string_view text);
  // Checks the break request, applies the fit rule, then writes the text.
  void PrintText(std::string_view text);
  // Checks the break request, then writes the list form of `value` under the fit rule.
  void PrintNumber(double value);
  // Writes one line end.
  void NewLine();
  // Sets the foreground colour 0 to 31 (16 to 31 blink); error 5 outside that range.
  void SetColour(int foreground);
  // Shows the prompt and "? ", reads a line with the line editor and returns its first field.
  TextValue InputText(std::string_view prompt);
  // Ends the run by throwing RunEnded, which the start of the run catches; from here on a
  // break cannot end the process.
  [[noreturn]] void EndRun();
  // The same end for a caller that returns to the start of the run by itself (the last step
  // of the run's sequence, the error report): nothing is thrown.
  void EndRunInPlace();
  // The last steps of every end of a run: waits out the tone, then gives back the display.
  // Files are closed by the caller between the two (see RunConversion).
  void WaitForTone();
  void RestoreDisplay();

  // The screen model that the console writes to.
  ScreenModel& Screen() { return screen_; }
  const ScreenModel& Screen() const { return screen_; }

 private:
  ConsoleDevice& device_;
  TextPool& pool_;
  ScreenModel screen_;

  // Ends the run when a break has been requested, throwing away waiting keys.
  void CheckBreak();
  // Writes a line end first when an item of `length` characters would not fit the row.
  void ApplyFitRule(int length);
  // Moves the display back by one cell: cursor left, a blank, cursor left.
  void StepBackOneCell();
  // The line editor: reads keys until Enter and returns the typed line.
  std::string_view ReadInputLine();

  // The line being typed, held in place so that typing takes no memory from the host.
  char typed_[kMaxInputLength] = {};
  int typed_length_ = 0;
};

// A short text held in place, for the list form of a number and the report's lines: the
// report's path takes no memory from the host, which may have none left.
class ShortText {
 public:
  static constexpr size_t kCapacity = 48;

  // Appends `part`, as much of it as fits.
  ShortText& Append(std::string_view part);
  // The text so far.
  std::string_view View() const { return std::string_view(bytes_, length_); }

 private:
  char bytes_[kCapacity] = {};
  size_t length_ = 0;
};

// The list form of a whole number: sign blank (or "-"), the digits, one blank.
ShortText ListForm(double value);
// The first field of a typed line: leading blanks skipped, quotes and commas honoured.
std::string_view TakeTextField(std::string_view line);

}  // namespace qbconv
