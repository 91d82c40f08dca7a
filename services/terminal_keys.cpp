/*
 * Cuts one key press at a time off the front of the waiting bytes. The first byte decides how: an
 * escape sequence, a UTF-8 character or a single byte. A length of 0 from the helpers means that
 * more bytes may follow, so Next gives nothing until the input is idle and then takes all that
 * waits as one key. TakeCursorReport also works on its own, on any string of input.
 */
#include "services/terminal_keys.h"

#include "services/code_page_437.h"

namespace qbconv {

namespace {

constexpr char kEscape = 0x1b;
constexpr char kCarriageReturn = 0x0d;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7f;
// A sequence longer than this is not a key any terminal sends; it is cut off as one key.
constexpr size_t kLongestSequence = 32;

TerminalKey PlainKey(Key key) {
  return TerminalKey{false, key};
}

TerminalKey NoCodeKey() {
  return PlainKey(Key::NoCode());
}

}  // namespace

std::optional<TerminalKey> TerminalKeyDecoder::Next(bool input_idle) {
  if (pending_.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(pending_[0]);
  if (first == kEscape) {
    const size_t length = EscapeSequenceLength();
    if (length == 0) {
      if (!input_idle) return std::nullopt;
      const bool lone = pending_.size() == 1;
      return Take(pending_.size(), lone ? PlainKey(Key::Esc()) : NoCodeKey());
    }
    const std::string_view sequence(pending_.data(), length);
    if (drop_cursor_report_ && sequence.back() == 'R') {
      // TakeCursorReport erases what it finds, so it gets a copy. An empty copy proves that the
      // whole sequence was a report; ESC O R also ends in R but stays a key.
      std::string candidate(sequence);
      if (TakeCursorReport(candidate) && candidate.empty()) {
        drop_cursor_report_ = false;
        pending_.erase(0, length);
        // The flag is now off, so this call cannot come back here a second time.
        return Next(input_idle);
      }
    }
    // A length of 1 comes from Esc followed by another Esc; the second one stays waiting.
    if (sequence == "\x1b" || sequence == "\x1b[D" || sequence == "\x1bOD") {
      return Take(length, PlainKey(sequence.size() == 1 ? Key::Esc() : Key::Left()));
    }
    return Take(length, NoCodeKey());
  }
  if (first >= 0x80) {
    size_t length = 0;
    const TerminalKey key = DecodeUtf8(length);
    if (length > 0) return Take(length, key);
    if (!input_idle) return std::nullopt;
    return Take(pending_.size(), NoCodeKey());
  }
  switch (static_cast<char>(first)) {
    case kCarriageReturn:
      return Take(1, PlainKey(Key::Enter()));
    case kBackspace:
    case kDelete:
      return Take(1, PlainKey(Key::Backspace()));
    case kBreakByte:
      return Take(1, TerminalKey{true, Key::NoCode()});
    default:
      return Take(1, PlainKey(Key::Character(first)));
  }
}

size_t TerminalKeyDecoder::EscapeSequenceLength() const {
  if (pending_.size() < 2) return 0;
  const auto second = static_cast<unsigned char>(pending_[1]);
  if (second == kEscape) return 1;  // Esc pressed twice, or Esc before Alt+key: one Esc first
  if (second == 'O') return pending_.size() >= 3 ? 3 : 0;
  if (second != '[') {
    if (second < 0x80) return 2;  // Alt+key
    size_t length = 0;
    // DecodeUtf8 looks at the start of its own bytes, so a temporary decoder gets those after the
    // Esc. Esc and a two-byte character give 3; Esc and half a character give 0.
    TerminalKeyDecoder rest;
    rest.pending_ = pending_.substr(1);
    rest.DecodeUtf8(length);
    return length == 0 ? 0 : 1 + length;
  }
  // Control sequence: parameter bytes, intermediate bytes, one final byte. The Linux
  // console's function keys add a second '[' and a letter.
  if (pending_.size() >= 3 && pending_[2] == '[') return pending_.size() >= 4 ? 4 : 0;
  // For ESC [ 5 ~ the 5 is a parameter and ~ at index 3 is the final byte, which gives 4. A byte
  // that breaks the sequence off is not counted and begins the next key.
  for (size_t i = 2; i < pending_.size(); ++i) {
    const auto byte = static_cast<unsigned char>(pending_[i]);
    if (byte >= 0x40 && byte <= 0x7E) return i + 1;
    if (byte < 0x20 || byte > 0x3F) return i;  // broken off: what came so far is one key
    if (i + 1 >= kLongestSequence) return i + 1;
  }
  return 0;
}

TerminalKey TerminalKeyDecoder::DecodeUtf8(size_t& length) const {
  // The qualified name is needed because the member function hides the free one.
  const Utf8Start start = qbconv::DecodeUtf8(pending_);
  if (start.unfinished) {
    length = 0;
    return NoCodeKey();
  }
  if (start.length == 0) {
    length = 1;  // a byte that begins no character is a key of its own
    return NoCodeKey();
  }
  length = start.length;
  return PlainKey(KeyOfTypedCharacter(start.code_point));
}

std::optional<CursorReport> TakeCursorReport(std::string& bytes) {
  // An Esc that begins no whole report is passed over and the search goes on at the next one, so
  // keys typed ahead do not hide the answer.
  for (size_t start = bytes.find(kEscape); start != std::string::npos;
       start = bytes.find(kEscape, start + 1)) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') continue;
    CursorReport report;
    int* field = &report.row;
    bool digits_seen = false;
    for (size_t i = start + 2; i < bytes.size(); ++i) {
      const char byte = bytes[i];
      // The bound keeps the number from overflowing: it can reach 999999, and one more digit ends
      // this attempt.
      if (byte >= '0' && byte <= '9' && *field < 100000) {
        *field = *field * 10 + (byte - '0');
        digits_seen = true;
      } else if (byte == ';' && field == &report.row && digits_seen) {
        // Clearing digits_seen makes the column need a digit of its own, so ESC [ 5 ; R is no
        // report.
        field = &report.column;
        digits_seen = false;
      } else if (byte == 'R' && field == &report.column && digits_seen) {
        // Only the report goes: a, ESC [ 24 ; 1 R, b leaves ab and returns row 24, column 1.
        bytes.erase(start, i + 1 - start);
        return report;
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

TerminalKey TerminalKeyDecoder::Take(size_t length, TerminalKey key) {
  pending_.erase(0, length);
  return key;
}

}  // namespace qbconv
