#include "services/posix/terminal_state.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "services/control_sequences.h"
#include "services/posix/console_output.h"

namespace qbconv {

namespace {

struct SavedTerminal {
  int fd = -1;
  termios modes{};
  termios raw_modes{};
  volatile std::sig_atomic_t raw = 0;         // raw mode is in force
  volatile std::sig_atomic_t suspended = 0;   // given back for a stop, raw again on going on
  volatile std::sig_atomic_t region_set = 0;  // a scrolling region was set
  volatile std::sig_atomic_t cursor_row = 0;  // where to leave the cursor, 0 for "where it is"
  volatile std::sig_atomic_t cursor_column = 0;
  char redraw[kFinalRedrawLength] = {};          // written after the cursor is placed
  volatile std::sig_atomic_t redraw_length = 0;  // 0 while it is being changed
};

SavedTerminal saved_terminal;
int bytes_translated_before_raw = 0;  // input bytes that waited when raw mode began

// Sets `modes` on terminal `fd` once its output has gone out, retrying after a signal; at
// once when a break has been requested, since the output may never go out.
int SetModesOn(int fd, const termios& modes) {
  int result;
  while ((result = tcsetattr(fd, ConsoleMayWait() ? TCSADRAIN : TCSANOW, &modes)) != 0 &&
         errno == EINTR) {
  }
  return result;
}

// Sets `modes` on the saved terminal, as SetModesOn does.
void SetModes(const termios& modes) {
  SetModesOn(saved_terminal.fd, modes);
}

void AppendLiteral(char* buffer, size_t& length, const char* text) {
  while (*text != '\0') buffer[length++] = *text++;
}

void RestoreAtExit() {
  RestoreTerminal();
}

}  // namespace

bool EnterRawMode(int fd) {
  if (saved_terminal.raw != 0) return true;
  static bool exit_hook_registered = false;
  if (!exit_hook_registered) exit_hook_registered = std::atexit(RestoreAtExit) == 0;
  if (tcgetattr(fd, &saved_terminal.modes) != 0) return false;
  termios raw = saved_terminal.modes;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  saved_terminal.raw_modes = raw;
  saved_terminal.fd = fd;
  saved_terminal.region_set = 0;
  saved_terminal.cursor_row = 0;
  saved_terminal.redraw_length = 0;
  saved_terminal.suspended = 0;
  if (SetModesOn(fd, raw) != 0) return false;
  saved_terminal.raw = 1;
  int waiting = 0;
  const bool translated =
      (saved_terminal.modes.c_iflag & ICRNL) != 0 && (saved_terminal.modes.c_iflag & IGNCR) == 0;
  if (!translated || ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
  bytes_translated_before_raw = waiting;
  return true;
}

int BytesTranslatedBeforeRawMode() {
  return bytes_translated_before_raw;
}

bool InRawMode() {
  return saved_terminal.raw != 0;
}

void NoteScrollingRegion(bool set) {
  saved_terminal.region_set = set ? 1 : 0;
}

void NoteFinalCursor(int row, int column, std::string_view redraw) {
  saved_terminal.redraw_length = 0;
  saved_terminal.cursor_row = row;
  saved_terminal.cursor_column = column;
  const size_t length = redraw.size() <= kFinalRedrawLength ? redraw.size() : 0;
  for (size_t i = 0; i < length; ++i) saved_terminal.redraw[i] = redraw[i];
  saved_terminal.redraw_length = static_cast<std::sig_atomic_t>(length);
}

void RestoreTerminal() {
  if (saved_terminal.raw == 0) return;
  saved_terminal.raw = 0;
  char buffer[64 + kFinalRedrawLength];
  size_t length = 0;
  AppendLiteral(buffer, length, "\x1b[0m");
  if (saved_terminal.region_set != 0) AppendLiteral(buffer, length, "\x1b[r");
  AppendLiteral(buffer, length, "\x1b[?25h");
  if (saved_terminal.cursor_row > 0) {
    length += FormatCursorPosition(buffer + length, saved_terminal.cursor_row,
                                   saved_terminal.cursor_column);
  }
  const size_t redraw_length = static_cast<size_t>(saved_terminal.redraw_length);
  for (size_t i = 0; i < redraw_length; ++i) buffer[length++] = saved_terminal.redraw[i];
  WriteAll(saved_terminal.fd, buffer, length);
  SetModes(saved_terminal.modes);
}

void GiveBackModes() {
  saved_terminal.suspended = 0;
  if (saved_terminal.raw == 0) return;
  saved_terminal.raw = 0;
  SetModes(saved_terminal.modes);
}

void SuspendTerminal() {
  if (saved_terminal.raw == 0) return;
  RestoreTerminal();
  saved_terminal.suspended = 1;
}

void ReenterRawMode() {
  const int saved_errno = errno;
  if (saved_terminal.raw != 0 || saved_terminal.suspended != 0) {
    SetModes(saved_terminal.raw_modes);
    saved_terminal.raw = 1;
    saved_terminal.suspended = 0;
  }
  errno = saved_errno;
}

}  // namespace qbconv
