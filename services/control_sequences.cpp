// Every control sequence this program sends to a terminal, and what for:
//
//   ESC [ 6 n              DSR: asks for the cursor position once at the start.
//   ESC [ top ; bottom r   DECSTBM: the scrolling region, set to the model's 24-row window.
//   ESC [ r                DECSTBM: the scrolling region back to the whole terminal, at the end.
//   LF (0x0A)              with the cursor on the region's bottom row: scrolls the window up
//                          by one row; the new row is blanked in the attribute in force.
//   ESC [ row ; column H   CUP: puts the cursor on a cell.
//   ESC [ 80 X             ECH: blanks the 80 cells of a row (code 12 clears the screen).
//   ESC [ 0 m              SGR: attribute 7, in the terminal's own default colours.
//   ESC [ 0 ; 5 m          SGR: attribute 7 blinking.
//   ESC [ 0 ; [5 ;] fg ; bg m
//                          SGR: any other attribute, fg 30-37 / 90-97, bg 40-47, 5 = blink.
//   BEL (0x07)             the tone of code 7.
//   ESC [ H ESC [ 2 J      CUP, ED: clears the terminal before the screen is drawn afresh
//                          after a resize or a stop (sent by the console device).
//   ESC [ ? 25 h           DECTCEM: cursor visible, at the start and at the end.
//   CR LF                  after a way out whose cursor waits to wrap after column 80 on a
//                          terminal that does not wrap there: the start of the next line.
// Terminals smaller than 80 x 25 (line mode) also get:
//   CR (0x0D), CR LF       to column 1 of the line, and on to a new line.
//   ESC [ K                EL: erases the current line from the cursor on.
//   ESC [ n C              CUF: the cursor n columns right.
//   ESC [ n A              CUU: the cursor n lines up, back to a row shown above the line.
//   ESC [ J                ED: erases from the cursor to the end of the terminal.
// Nothing else reaches the terminal: every screen code, control codes included, is sent as
// the UTF-8 form of its code page 437 glyph.

#include "services/control_sequences.h"

namespace qbconv {

namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Writes `number` in decimal at `buffer` and returns how many bytes it took.
size_t FormatDecimal(char* buffer, int number) {
  char digits[10];
  size_t count = 0;
  unsigned value = number > 0 ? static_cast<unsigned>(number) : 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < sizeof digits);
  for (size_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
  return count;
}

}  // namespace

size_t FormatCursorPosition(char* buffer, int row, int column) {
  size_t length = 0;
  buffer[length++] = '\x1b';
  buffer[length++] = '[';
  length += FormatDecimal(buffer + length, row);
  buffer[length++] = ';';
  length += FormatDecimal(buffer + length, column);
  buffer[length++] = 'H';
  return length;
}

void AppendCursorPosition(std::string& out, int row, int column) {
  char buffer[kCursorPositionLength];
  out.append(buffer, FormatCursorPosition(buffer, row, column));
}

void AppendCursorMove(std::string& out, int count, char direction) {
  out += "\x1b[";
  AppendDecimal(out, count);
  out += direction;
}

void AppendDecimal(std::string& out, int number) {
  char digits[10];
  out.append(digits, FormatDecimal(digits, number));
}

void AppendAttribute(std::string& out, uint8_t attribute) {
  const bool blink = (attribute & 0x80) != 0;
  if ((attribute & 0x7F) == kDefaultAttribute) {
    out += blink ? "\x1b[0;5m" : "\x1b[0m";
    return;
  }
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  if (blink) out += "5;";
  AppendDecimal(out, ((foreground & 8) != 0 ? 90 : 30) + kAnsiColour[foreground & 7]);
  out += ';';
  AppendDecimal(out, 40 + kAnsiColour[background]);
  out += 'm';
}

}  // namespace qbconv
