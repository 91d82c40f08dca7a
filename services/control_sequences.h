// The control sequences that the terminal display forms send, made as bytes: the cursor's
// position and moves, the attributes in colour, numbers in decimal. Nothing here allocates
// beyond the string it appends to, and FormatCursorPosition not at all (a signal handler uses
// it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qbconv {

// The PC attribute shown in the terminal's own default colours: light grey on black.
inline constexpr uint8_t kDefaultAttribute = 7;

// The longest cursor position sequence: ESC [ row ; column H with two ten-digit numbers.
inline constexpr size_t kCursorPositionLength = 25;

// Writes the sequence that puts the cursor on terminal `row`, `column` (both from 1) into
// `buffer`, which holds kCursorPositionLength bytes, and returns its length. Allocates
// nothing, so that a signal handler can use it.
size_t FormatCursorPosition(char* buffer, int row, int column);

// Appends the sequence that puts the cursor on terminal `row`, `column`.
void AppendCursorPosition(std::string& out, int row, int column);

// Appends ESC [ count `direction`: the cursor `count` columns right ('C') or lines up ('A').
void AppendCursorMove(std::string& out, int count, char direction);

// Appends the SGR sequence that shows PC attribute `attribute`: 7 in the terminal's own
// default colours, any other one in the 16 PC colours (and blink).
void AppendAttribute(std::string& out, uint8_t attribute);

// Appends `number` (0 or more) in decimal.
void AppendDecimal(std::string& out, int number);

}  // namespace qbconv
