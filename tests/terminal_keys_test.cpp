/*
 * Checks how bytes read from a terminal turn into keys, and how a cursor report is picked out from
 * among typed bytes. The decoder tests go through one helper that feeds the bytes and drains the
 * keys, first as if more input may follow and then, on request, as if the input has paused.
 * Unfinished bytes stay in the decoder between calls, so a test can split a sequence over two
 * calls on the same decoder. The cursor report tests need no decoder: they work on a plain string,
 * which is edited in place.
 */
#include "services/terminal_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace qbconv {
namespace {

TerminalKey Char(uint8_t code) {
  return TerminalKey{false, Key::Character(code)};
}
TerminalKey Plain(Key key) {
  return TerminalKey{false, key};
}
const TerminalKey kNoCode = Plain(Key::NoCode());
// The flag alone marks the break; the key beside it has to be the one without a code, since the
// tests compare whole values.
const TerminalKey kBreak = TerminalKey{true, Key::NoCode()};

// Every key the decoder gives for `bytes`; idle once the bytes are exhausted when asked.
std::vector<TerminalKey> Decode(TerminalKeyDecoder& decoder, std::string_view bytes,
                                bool idle_at_end) {
  decoder.Feed(bytes);
  std::vector<TerminalKey> keys;
  while (std::optional<TerminalKey> key = decoder.Next(false)) keys.push_back(*key);
  // Skipping this step leaves a cut-off sequence pending in the decoder, so a lone Esc yields no
  // key yet; with it, the pause settles what the bytes meant.
  if (idle_at_end) {
    while (std::optional<TerminalKey> key = decoder.Next(true)) keys.push_back(*key);
  }
  return keys;
}

TEST(TerminalKeyDecoderTest, TurnsBytesIntoKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TerminalKey> expected;
  };
  // Bytes that form a valid character outside the code page give one key without a code: seven
  // bytes, a three-byte and a four-byte form, give two. Invalid bytes give one each, so the
  // surrogate form gives three before 'x'. The control character case passes its length, 5,
  // because the NUL would otherwise end the string early.
  const Case cases[] = {
      {"printable ASCII", "aZ ~", {Char('a'), Char('Z'), Char(' '), Char('~')}},
      {"carriage return is Enter", "\r", {Plain(Key::Enter())}},
      {"DEL and BS are Backspace", "\x7f\b", {Plain(Key::Backspace()), Plain(Key::Backspace())}},
      {"Ctrl+A, Ctrl+C, Tab, Ctrl+J and NUL are characters",
       std::string("\x01\x03\t\n\0", 5),
       {Char(1), Char(3), Char(9), Char(10), Char(0)}},
      {"Ctrl+\\ is the break key", "a\x1c", {Char('a'), kBreak}},
      {"Left in both forms", "\x1b[D\x1bOD", {Plain(Key::Left()), Plain(Key::Left())}},
      {"other cursor keys have no code", "\x1b[A\x1b[C\x1bOB", {kNoCode, kNoCode, kNoCode}},
      {"Ctrl+Left is not Left", "\x1b[1;5D", {kNoCode}},
      {"function keys, Delete, Page Up",
       "\x1bOP\x1b[15~\x1b[3~\x1b[5~",
       {kNoCode, kNoCode, kNoCode, kNoCode}},
      {"Linux console function key", "\x1b[[A", {kNoCode}},
      {"Alt+letter is one key",
       "\x1b"
       "a",
       {kNoCode}},
      {"lone Esc after a pause", "\x1b", {Plain(Key::Esc())}},
      {"Esc twice", "\x1b\x1b", {Plain(Key::Esc()), Plain(Key::Esc())}},
      {"Esc then Left", "\x1b\x1b[D", {Plain(Key::Esc()), Plain(Key::Left())}},
      {"keys around a sequence",
       "ab\x1b[Dc",
       {Char('a'), Char('b'), Plain(Key::Left()), Char('c')}},
      {"UTF-8 in code page 437",
       "\xc3\xa9\xe2\x98\xba\xe2\x94\x80",
       {Char(130), Char(1), Char(196)}},
      {"glyphs of codes 13, 8 and 27 act as Enter, Backspace and Esc",
       "\xe2\x99\xaa\xe2\x97\x98\xe2\x86\x90",
       {Plain(Key::Enter()), Plain(Key::Backspace()), Plain(Key::Esc())}},
      {"glyphs of codes 10 and 12 are characters",
       "\xe2\x97\x99\xe2\x99\x80",
       {Char(10), Char(12)}},
      {"UTF-8 not in code page 437", "\xe2\x82\xac\xf0\x9f\x98\x80", {kNoCode, kNoCode}},
      {"stray and overlong bytes", "\xff\xc0\xaf", {kNoCode, kNoCode, kNoCode}},
      {"surrogate form", "\xed\xa0\x80x", {kNoCode, kNoCode, kNoCode, Char('x')}},
      {"unfinished UTF-8 after a pause", "\xe2\x98", {kNoCode}},
      {"unfinished sequence after a pause", "\x1b[1;", {kNoCode}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes, true), c.expected);
    // After the pause nothing may stay pending, not even for the cases that end in mid-sequence.
    EXPECT_FALSE(decoder.HasUnfinished());
  }
}

TEST(TerminalKeyDecoderTest, WaitsForTheRestOfASequence) {
  struct Case {
    const char* name;
    std::string first;
    std::string rest;
    TerminalKey expected;
  };
  const Case cases[] = {
      {"Esc", "\x1b", "[D", Plain(Key::Left())},
      {"CSI", "\x1b[", "D", Plain(Key::Left())},
      {"SS3", "\x1bO", "D", Plain(Key::Left())},
      {"UTF-8", "\xe2", "\x98\xba", Char(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, c.first, false).empty());
    EXPECT_TRUE(decoder.HasUnfinished());
    // No pause is signalled here, so the key must come from the joined bytes: Esc, then "[D", is
    // one Left and not three keys.
    EXPECT_EQ(Decode(decoder, c.rest, false), std::vector<TerminalKey>{c.expected});
  }
}

TEST(TerminalKeyDecoderTest, DropsOnlyOneLateCursorReport) {
  TerminalKeyDecoder decoder;
  decoder.DropNextCursorReport();
  // The request covers a single report: the first vanishes between 'a' and 'b', while the second
  // is decoded as an ordinary sequence without a code.
  EXPECT_EQ(Decode(decoder, "a\x1b[24;1Rb\x1b[2;5R", true),
            (std::vector<TerminalKey>{Char('a'), Char('b'), kNoCode}));
}

TEST(TerminalKeyDecoderTest, ClearThrowsAwayPendingBytes) {
  TerminalKeyDecoder decoder;
  decoder.Feed("\x1b[");
  decoder.Clear();
  EXPECT_FALSE(decoder.HasUnfinished());
  // Had the Esc and bracket survived, this "D" would complete them as Left.
  EXPECT_EQ(Decode(decoder, "D", true), std::vector<TerminalKey>{Char('D')});
}

TEST(TakeCursorReportTest, FindsTheReportAmongTypedKeys) {
  struct Case {
    std::string bytes;
    std::optional<std::pair<int, int>> position;
    std::string left;
  };
  // A report is cut out and the bytes around it close up: "ab", a report of row 12 and column 40,
  // then "cd" leaves "abcd". A report lacking a number or its final letter is not taken, and the
  // string stays as it was.
  const Case cases[] = {
      {"\x1b[25;1R", std::pair{25, 1}, ""},
      {"ab\x1b[12;40Rcd", std::pair{12, 40}, "abcd"},
      {"\x1b[A\x1b[3;7R", std::pair{3, 7}, "\x1b[A"},
      {"\x1b[25R", std::nullopt, "\x1b[25R"},
      {"\x1b[3;", std::nullopt, "\x1b[3;"},
      {"\x1b[;5R", std::nullopt, "\x1b[;5R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    std::string bytes = c.bytes;
    const std::optional<CursorReport> report = TakeCursorReport(bytes);
    // Stops the test on a mismatch, so that the expected position is not read below when it is
    // empty.
    ASSERT_EQ(report.has_value(), c.position.has_value());
    if (report) {
      EXPECT_EQ(std::pair(report->row, report->column), *c.position);
    }
    EXPECT_EQ(bytes, c.left);
  }
}

}  // namespace
}  // namespace qbconv
