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
//   ESC [ ? 25 h           DECTCEM: cursor visible, at the end.
// Terminals smaller than 80 x 25 (line mode) also get:
//   CR (0x0D), CR LF       to column 1 of the line, and on to a new line.
//   ESC [ K                EL: erases the current line from the cursor on.
//   ESC [ n C              CUF: the cursor n columns right.
// Nothing else reaches the terminal: every screen code, control codes included, is sent as
// the UTF-8 form of its code page 437 glyph.

#include "services/posix/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

#include "services/code_page_437.h"

namespace qbconv {

namespace {

constexpr int kAttributeDefault = 7;
constexpr int kCursorQueryTimeoutMs = 300;
constexpr int kLoneEscTimeoutMs = 50;
constexpr auto kToneLength = std::chrono::milliseconds(250);
// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int number) {
  out += std::to_string(number);
}

void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// ---- The terminal's state at the start, and the one way back to it. ----
// Kept in plain globals because signal handlers restore it; everything the handlers touch is
// async-signal-safe.

struct SavedTerminal {
  int fd = -1;
  termios modes{};
  termios raw_modes{};
  volatile std::sig_atomic_t raw = 0;         // raw mode is in force
  volatile std::sig_atomic_t region_set = 0;  // a scrolling region was set
  volatile std::sig_atomic_t cursor_row = 0;  // where to leave the cursor, 0 for "where it is"
  volatile std::sig_atomic_t cursor_column = 0;
};

SavedTerminal saved_terminal;
int wake_pipe[2] = {-1, -1};  // written by the break signals, polled with the keyboard

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGABRT, SIGFPE,  SIGSEGV,   SIGBUS,  SIGSYS,
                                 SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
FailedWriteSignals failed_write_signals;
struct sigaction previous_actions[NSIG];
bool signals_taken = false;

// Appends `number` in decimal to `buffer` at `length` without library calls.
void AppendDecimal(char* buffer, size_t& length, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < 11);
  while (count > 0) buffer[length++] = digits[--count];
}

void AppendLiteral(char* buffer, size_t& length, const char* text) {
  while (*text != '\0') buffer[length++] = *text++;
}

// Leaves raw mode: attributes reset, scrolling region reset, cursor visible and put where
// the model's cursor stands, terminal modes as they were. Safe in a signal handler; does
// nothing the second time.
void LeaveRawMode() {
  if (saved_terminal.raw == 0) return;
  saved_terminal.raw = 0;
  char buffer[64];
  size_t length = 0;
  AppendLiteral(buffer, length, "\x1b[0m");
  if (saved_terminal.region_set != 0) AppendLiteral(buffer, length, "\x1b[r");
  AppendLiteral(buffer, length, "\x1b[?25h");
  if (saved_terminal.cursor_row > 0) {
    AppendLiteral(buffer, length, "\x1b[");
    AppendDecimal(buffer, length, saved_terminal.cursor_row);
    buffer[length++] = ';';
    AppendDecimal(buffer, length, saved_terminal.cursor_column);
    buffer[length++] = 'H';
  }
  const char* next = buffer;
  while (length > 0) {
    const ssize_t written = write(saved_terminal.fd, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    next += written;
    length -= static_cast<size_t>(written);
  }
  tcsetattr(saved_terminal.fd, TCSADRAIN, &saved_terminal.modes);
}

// Enters raw mode on `fd`: keys byte by byte, no echo, no signal keys, no output processing.
bool EnterRawMode(int fd) {
  if (saved_terminal.raw != 0) return true;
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
  if (tcsetattr(fd, TCSADRAIN, &raw) != 0) return false;
  saved_terminal.raw = 1;
  return true;
}

void OnBreakSignal(int) {
  const int saved_errno = errno;
  RequestBreak();
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &wake, 1);
  errno = saved_errno;
}

// A signal that ends the process: the terminal is restored first, then the signal goes on
// to whatever would have handled it.
void OnFatalSignal(int signal_number) {
  LeaveRawMode();
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  raise(signal_number);
}

// A shell that stopped the process has put back its own terminal modes: raw mode again.
void OnContinue(int) {
  const int saved_errno = errno;
  if (saved_terminal.raw != 0) tcsetattr(saved_terminal.fd, TCSADRAIN, &saved_terminal.raw_modes);
  errno = saved_errno;
}

void RestoreAtExit() {
  LeaveRawMode();
}

void TakeSignals() {
  if (signals_taken) return;
  static bool exit_hook_registered = false;
  if (!exit_hook_registered) exit_hook_registered = std::atexit(RestoreAtExit) == 0;
  if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
    for (int fd : wake_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int fd : wake_pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // Restarted, so that a file read or write of the run is not failed by a break request; the
  // key wait is woken through the pipe instead.
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnBreakSignal;
  for (int signal_number : kBreakSignals) {
    sigaction(signal_number, &action, &previous_actions[signal_number]);
  }
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, &previous_actions[SIGCONT]);
  failed_write_signals.Ignore();
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_NODEFER;
  for (int signal_number : kFatalSignals) {
    sigaction(signal_number, nullptr, &previous_actions[signal_number]);
    if (previous_actions[signal_number].sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  signals_taken = true;
}

void GiveBackSignals() {
  if (!signals_taken) return;
  for (int signal_number : kBreakSignals) {
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
  }
  for (int signal_number : kFatalSignals) {
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
  }
  failed_write_signals.GiveBack();
  sigaction(SIGCONT, &previous_actions[SIGCONT], nullptr);
  signals_taken = false;
}

void DrainWakePipe() {
  char buffer[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void AppendAttribute(std::string& out, uint8_t attribute) {
  const bool blink = (attribute & 0x80) != 0;
  if ((attribute & 0x7F) == kAttributeDefault) {
    out += blink ? "\x1b[0;5m" : "\x1b[0m";
    return;
  }
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  if (blink) out += "5;";
  AppendNumber(out, ((foreground & 8) != 0 ? 90 : 30) + kAnsiColour[foreground & 7]);
  out += ';';
  AppendNumber(out, 40 + kAnsiColour[background]);
  out += 'm';
}

// ---- ScreenMirror ----

ScreenMirror::ScreenMirror(const ScreenModel& screen, int top_row, int start_row, int start_column)
    : screen_(screen),
      top_row_(top_row),
      guarded_row_(start_row),
      guarded_columns_(start_column - 1) {}

std::string ScreenMirror::Start() const {
  std::string out = "\x1b[";
  AppendNumber(out, top_row_);
  out += ';';
  AppendNumber(out, top_row_ + ScreenModel::kWindowRows - 1);
  out += 'r';
  return out;
}

bool ScreenMirror::NeedsDrawing(int row, int column) const {
  const Cell& cell = screen_.At(row, column);
  const ShownCell& shown = shown_[row - 1][column - 1];
  if (shown.known) return !(shown.cell == cell);
  // The host's content stays until the run writes the cell; a written blank is told from an
  // untouched one by the row's written extent.
  if (!(cell == Cell{})) return true;
  if (column > screen_.WrittenExtent(row)) return false;
  return !(row == guarded_row_ && column <= guarded_columns_);
}

void ScreenMirror::MoveTo(std::string& out, int row, int column) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  AppendCursorPosition(out, top_row_ + row - 1, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenMirror::UseAttribute(std::string& out, uint8_t attribute) {
  if (attribute_ == attribute) return;
  AppendAttribute(out, attribute);
  attribute_ = attribute;
}

void ScreenMirror::Paint(std::string& out) {
  out += events_;
  events_.clear();
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (!NeedsDrawing(row, column)) continue;
      const Cell& cell = screen_.At(row, column);
      MoveTo(out, row, column);
      UseAttribute(out, cell.attribute);
      AppendCp437AsUtf8(out, cell.code);
      shown_[row - 1][column - 1] = ShownCell{cell, true};
      // After column 80 the terminal may hold a pending wrap: place the cursor afresh.
      cursor_column_ = column < ScreenModel::kColumns ? column + 1 : 0;
    }
  }
  AppendCursorPosition(out, CursorTerminalRow(), CursorTerminalColumn());
  cursor_row_ = CursorTerminalRow() - top_row_ + 1;
  cursor_column_ = CursorTerminalColumn();
}

bool ScreenMirror::TakeBell() {
  return std::exchange(bell_, false);
}

int ScreenMirror::CursorTerminalRow() const {
  const int row = screen_.WrapPending() ? screen_.WrapRow() : screen_.CursorRow();
  return top_row_ + row - 1;
}

int ScreenMirror::CursorTerminalColumn() const {
  return screen_.WrapPending() ? ScreenModel::kColumns : screen_.CursorColumn();
}

void ScreenMirror::Scrolled() {
  constexpr int kBottom = ScreenModel::kWindowRows;
  UseAttribute(events_, screen_.Attribute());
  MoveTo(events_, kBottom, 1);
  events_ += '\n';
  std::move(shown_.begin() + 1, shown_.begin() + kBottom, shown_.begin());
  shown_[kBottom - 1].fill(ShownCell{Cell{' ', screen_.Attribute()}, true});
  if (guarded_row_ >= 1 && guarded_row_ <= kBottom) --guarded_row_;
}

void ScreenMirror::Cleared() {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    MoveTo(events_, row, 1);
    UseAttribute(events_, screen_.Attribute());
    events_ += "\x1b[80X";
    shown_[row - 1].fill(ShownCell{Cell{' ', screen_.Attribute()}, true});
  }
  guarded_row_ = 0;
}

void ScreenMirror::Bell() {
  events_ += '\a';
  bell_ = true;
}

// ---- LineMirror ----

LineMirror::LineMirror(const ScreenModel& screen, int terminal_columns)
    : screen_(screen), terminal_columns_(std::max(terminal_columns, 2)) {}

void LineMirror::AppendCells(std::string& out, int row, int first, int last) const {
  int attribute = -1;
  for (int column = first; column <= last; ++column) {
    const Cell& cell = screen_.At(row, column);
    if (cell.attribute != attribute) {
      AppendAttribute(out, cell.attribute);
      attribute = cell.attribute;
    }
    AppendCp437AsUtf8(out, cell.code);
  }
  if (attribute != kAttributeDefault) out += "\x1b[0m";
}

void LineMirror::Paint(std::string& out) {
  out += events_;
  events_.clear();
  const bool wrapped = screen_.WrapPending();
  const int row = wrapped ? screen_.WrapRow() : screen_.CursorRow();
  const int column = wrapped ? ScreenModel::kColumns + 1 : screen_.CursorColumn();
  const int length = std::max(screen_.WrittenExtent(row), column - 1);
  // The cursor must stay on the line, and the last terminal column stays empty so that the
  // terminal never wraps the line on its own.
  const int first = std::max(1, column - terminal_columns_ + 1);
  const int last = std::min(length, first + terminal_columns_ - 2);
  std::string line = "\r\x1b[K";
  AppendCells(line, row, first, last);
  line += '\r';
  if (column > first) {
    line += "\x1b[";
    AppendNumber(line, column - first);
    line += 'C';
  }
  if (line == shown_) return;
  out += line;
  shown_ = line;
}

bool LineMirror::TakeBell() {
  return std::exchange(bell_, false);
}

void LineMirror::RowLeft(int row) {
  events_ += "\r\x1b[K";
  AppendCells(events_, row, 1, screen_.WrittenExtent(row));
  events_ += "\r\n";
  shown_.clear();
}

void LineMirror::Bell() {
  events_ += '\a';
  bell_ = true;
}

// ---- TerminalConsole ----

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

TerminalConsole::~TerminalConsole() {
  LeaveRawMode();
  GiveBackSignals();
  if (screen_ != nullptr) screen_->SetObserver(nullptr);
}

void TerminalConsole::Open(ScreenModel& screen) {
  screen_ = &screen;
  TakeSignals();
  EnterRawMode(input_fd_);
  winsize size{};
  const bool size_known = ioctl(output_fd_, TIOCGWINSZ, &size) == 0;
  const std::optional<CursorReport> cursor = QueryCursor();
  const int rows = size_known ? size.ws_row : 0;
  const int columns = size_known ? size.ws_col : 0;
  if (rows >= ScreenModel::kRows && columns >= ScreenModel::kColumns) {
    // Without an answer the cursor is taken to stand at column 1 of the bottom row.
    const int cursor_row = cursor ? std::clamp(cursor->row, 1, rows) : rows;
    const int cursor_column = cursor ? std::clamp(cursor->column, 1, ScreenModel::kColumns) : 1;
    const int top_row = std::max(1, cursor_row - ScreenModel::kRows + 1);
    const int start_row = cursor_row - top_row + 1;
    screen.SetCursor(start_row, cursor_column);
    screen_mirror_.emplace(screen, top_row, start_row, cursor_column);
    screen.SetObserver(&*screen_mirror_);
    saved_terminal.region_set = 1;
    Send(screen_mirror_->Start());
  } else {
    screen.SetCursor(ScreenModel::kRows, 1);
    line_mirror_.emplace(screen, columns > 0 ? columns : ScreenModel::kColumns);
    screen.SetObserver(&*line_mirror_);
    if (cursor && cursor->column != 1) Send("\r\n");
  }
}

void TerminalConsole::Show(const ScreenModel&) {
  // A break key typed while the run is busy is noticed here, before the next item is printed.
  if (ReadInput(0) == InputWait::kBytes) CollectKeys(false);
  std::string out;
  bool bell = false;
  if (screen_mirror_) {
    screen_mirror_->Paint(out);
    bell = screen_mirror_->TakeBell();
    saved_terminal.cursor_row = screen_mirror_->CursorTerminalRow();
    saved_terminal.cursor_column = screen_mirror_->CursorTerminalColumn();
  } else if (line_mirror_) {
    line_mirror_->Paint(out);
    bell = line_mirror_->TakeBell();
  }
  if (bell) last_bell_ = std::chrono::steady_clock::now();
  Send(out);
}

std::optional<Key> TerminalConsole::WaitKey() {
  for (;;) {
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (BreakRequested()) return std::nullopt;
    const InputWait wait = ReadInput(decoder_.HasUnfinished() ? kLoneEscTimeoutMs : -1);
    if (wait == InputWait::kInterrupted) return std::nullopt;
    CollectKeys(wait == InputWait::kTimeout);
    if (BreakRequested()) return std::nullopt;
  }
}

void TerminalConsole::DiscardKeys() {
  keys_.clear();
  decoder_.Clear();
  tcflush(input_fd_, TCIFLUSH);
  DrainWakePipe();
}

void TerminalConsole::WaitForTone() {
  if (last_bell_) std::this_thread::sleep_until(*last_bell_ + kToneLength);
}

void TerminalConsole::Close(const ScreenModel& screen) {
  Show(screen);
  LeaveRawMode();
  GiveBackSignals();
  if (screen_ != nullptr) screen_->SetObserver(nullptr);
  screen_ = nullptr;
}

std::optional<CursorReport> TerminalConsole::QueryCursor() {
  Send("\x1b[6n");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorQueryTimeoutMs);
  std::string answer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{input_fd_, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(input_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
    if (std::optional<CursorReport> report = TakeCursorReport(answer)) {
      decoder_.Feed(answer);  // keys typed ahead of the answer
      return report;
    }
  }
  decoder_.Feed(answer);
  decoder_.DropNextCursorReport();
  return std::nullopt;
}

TerminalConsole::InputWait TerminalConsole::ReadInput(int timeout_ms) {
  pollfd watch[2] = {{input_fd_, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  const int ready = poll(watch, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? InputWait::kInterrupted : InputWait::kTimeout;
  if (ready == 0) return InputWait::kTimeout;
  if ((watch[1].revents & POLLIN) != 0) {
    DrainWakePipe();
    return InputWait::kInterrupted;
  }
  char buffer[256];
  const ssize_t got = read(input_fd_, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return InputWait::kInterrupted;
  if (got <= 0) {
    // The terminal has hung up: nobody can answer the prompt, so the run ends as on a break.
    RequestBreak();
    return InputWait::kInterrupted;
  }
  decoder_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
  return InputWait::kBytes;
}

void TerminalConsole::CollectKeys(bool input_idle) {
  while (std::optional<TerminalKey> key = decoder_.Next(input_idle)) {
    if (key->is_break) {
      RequestBreak();
    } else {
      keys_.push_back(key->key);
    }
  }
}

void TerminalConsole::Send(const std::string& bytes) const {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = write(output_fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal has gone
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace qbconv
