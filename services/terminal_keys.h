// Turns the bytes that a terminal sends for key presses into the keys of the PC keyboard:
// UTF-8 characters into their code page 437 codes, escape sequences into single keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/key.h"

namespace qbconv {

// One decoded key press: a keyboard key, or the break key combination.
struct TerminalKey {
  bool is_break = false;  // Ctrl+\ (byte 28): stands for Ctrl+Break
  Key key = Key::NoCode();
  bool operator==(const TerminalKey&) const = default;
};

// Splits a terminal's input byte stream into key presses.
class TerminalKeyDecoder {
 public:
  // The byte that stands for the break key combination (Ctrl+\).
  static constexpr char kBreakByte = 0x1c;

  // Takes room for `bytes` waiting bytes now, so that feeding no more than that later asks
  // the host for no memory.
  void Reserve(size_t bytes) { pending_.reserve(bytes); }
  // Adds bytes read from the terminal.
  void Feed(std::string_view bytes) { pending_.append(bytes); }
  // The next complete key press, or nothing when the bytes so far may still be the start of
  // a longer sequence. With `input_idle` (no byte came for a short while) an unfinished
  // sequence is taken as it stands: a lone Esc as Esc, anything else as a key without code.
  std::optional<TerminalKey> Next(bool input_idle);
  // True when bytes are waiting that do not yet form a complete key press.
  bool HasUnfinished() const { return !pending_.empty(); }
  // How many bytes fed are not yet taken as keys.
  size_t Waiting() const { return pending_.size(); }
  // Throws away every byte not yet taken as a key.
  void Clear() { pending_.clear(); }
  // Makes the next cursor position report (ESC [ row ; column R) vanish instead of being a
  // key: the answer to a position query that came after its wait was given up.
  void DropNextCursorReport() { drop_cursor_report_ = true; }

 private:
  std::string pending_;
  bool drop_cursor_report_ = false;

  // How many bytes the escape sequence at the start takes: 0 while unfinished.
  size_t EscapeSequenceLength() const;
  // Decodes the UTF-8 character at the start; its length is 0 while unfinished.
  TerminalKey DecodeUtf8(size_t& length) const;
  // Takes `length` bytes off the front and returns `key`.
  TerminalKey Take(size_t length, TerminalKey key);
};

// A terminal's answer to the cursor position query.
struct CursorReport {
  int row = 0;
  int column = 0;
};

// Finds the first cursor position report (ESC [ row ; column R) in `bytes`, removes it and
// returns it; the bytes around it stay (keys typed ahead). Nothing when there is none yet.
std::optional<CursorReport> TakeCursorReport(std::string& bytes);

}  // namespace qbconv
