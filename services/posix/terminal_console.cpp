#include "services/posix/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <type_traits>

#include "services/posix/console_output.h"
#include "services/posix/terminal_state.h"

namespace qbconv {

namespace {

constexpr int kCursorQueryTimeoutMs = 300;
constexpr int kLoneEscTimeoutMs = 50;
constexpr int kWaitingChunks = 16;
constexpr auto kToneLength = std::chrono::milliseconds(250);
// Room taken at the start: a paint of the whole screen in changing colours, keys read ahead
// (a PC's keyboard buffer held 15) and their bytes. While the room for keys is full, the
// terminal is not read: its own input queue holds the rest, and no key is dropped.
constexpr size_t kPaintBytes = size_t{64} << 10;
constexpr size_t kKeysAhead = 4096;
constexpr size_t kKeyBytes = 4096;
constexpr size_t kPlainReadBytes = 256;  // what the plain form reads of its input at a time
// The cursor is shown while the run lasts, whatever the terminal had: keys are awaited at it.
constexpr const char* kShowCursor = "\x1b[?25h";

// SIGHUP is a break (the terminal has gone); every fatal signal gives the terminal back
// first; a shell that stopped the process has put back its own modes, so raw mode returns.
// A stop gives the terminal back as the end of a run does and takes it again on going on; a
// resize is followed.
const RunSignalPlan kTerminalSignals = {
    .hang_up_breaks = true,
    .restore_before_fatal = RestoreTerminal,
    .on_continue = ReenterRawMode,
    .restore_before_stop = SuspendTerminal,
    .follows_resize = true,
};
// In the plain form the terminal keeps its signal keys: Ctrl+C and Ctrl+\ come as SIGINT and
// SIGQUIT, and both are the break key; the terminal is never changed, so nothing is restored.
const RunSignalPlan kPlainSignals = {
    .hang_up_breaks = true,
    .quit_breaks = true,
};

// A terminal's size in cells; 0 for what it does not tell.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The size of terminal `fd`, as it tells it.
TerminalSize SizeOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {.columns = size.ws_col, .rows = size.ws_row};
}

// The size line mode works in: the terminal's, 80 columns or 25 rows where it tells none.
TerminalSize LineModeSize(TerminalSize size) {
  return {.columns = size.columns > 0 ? size.columns : ScreenModel::kColumns,
          .rows = size.rows > 0 ? size.rows : ScreenModel::kRows};
}

}  // namespace

bool TermTakesControlSequences(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

TerminalConsole::TerminalConsole(int input_fd, int output_fd, bool takes_control_sequences,
                                 WaitClock& clock)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      takes_control_sequences_(takes_control_sequences),
      clock_(clock) {}

TerminalConsole::~TerminalConsole() {
  RestoreTerminal();
  signals_.GiveBack();
  if (screen_ != nullptr) screen_->SetObserver(nullptr);
}

void TerminalConsole::Open(ScreenModel& screen) {
  screen_ = &screen;
  if (!takes_control_sequences_) {
    signals_.Take(kPlainSignals);
    OpenPlain(screen);
    return;
  }
  RunSignalPlan plan = kTerminalSignals;
  plan.foreground_terminal = input_fd_;
  signals_.Take(plan);
  // Started in the background (`qbconv &`): nothing is changed on the terminal before the
  // job is in the foreground.
  signals_.WaitForTheForeground();
  EnterRawMode(input_fd_);
  translated_left_ = BytesTranslatedBeforeRawMode();
  const TerminalSize size = SizeOf(output_fd_);
  const std::optional<CursorReport> cursor = QueryCursor();
  if (!cursor) {
    // A terminal that does not answer is taken to know no control sequences either. A break
    // that comes while the signals change hands is held back meanwhile, not lost.
    GiveBackModes();
    signals_.GiveBack();
    signals_.Take(kPlainSignals);
    drop_late_report_ = true;
    OpenPlain(screen);
    return;
  }
  const int rows = size.rows;
  const int columns = size.columns;
  if (rows >= ScreenModel::kRows && columns >= ScreenModel::kColumns) {
    const int cursor_row = std::clamp(cursor->row, 1, rows);
    const int cursor_column = std::clamp(cursor->column, 1, ScreenModel::kColumns);
    const int top_row = std::max(1, cursor_row - ScreenModel::kRows + 1);
    const int start_row = cursor_row - top_row + 1;
    screen.SetCursor(start_row, cursor_column);
    ScreenMirror& mirror = display_.emplace<ScreenMirror>(screen, room_, top_row, columns);
    screen.SetObserver(&mirror);
    NoteScrollingRegion();
    Send(mirror.Start() + kShowCursor);
  } else {
    // The dialogue starts where the cursor stands, as it does on a full screen.
    const TerminalSize lines = LineModeSize(size);
    const int cursor_column = std::clamp(cursor->column, 1, lines.columns);
    screen.SetCursor(ScreenModel::kRows, cursor_column);
    screen.SetObserver(
        &display_.emplace<LineMirror>(screen, room_, lines.columns, lines.rows, cursor_column));
    Send(kShowCursor);
  }
}

void TerminalConsole::OpenPlain(ScreenModel& screen) {
  termios modes{};
  const bool echoes = tcgetattr(input_fd_, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
  screen.SetCursor(ScreenModel::kRows, 1);
  screen.SetObserver(&display_.emplace<PlainLines>(screen, room_, echoes));
}

void TerminalConsole::ReadWaitingKeys() {
  if (Plain() != nullptr) return;  // the break key comes as a signal there
  // Bounded, so that a terminal that never stops sending cannot hold the run here.
  for (int chunk = 0;
       chunk < kWaitingChunks && RoomToRead() > 0 && ReadInput(0) == InputRead::kBytes; ++chunk) {
    CollectKeys(false);
  }
}

bool TerminalConsole::FollowTheTerminal() {
  const bool resized = TakeResized();
  const bool continued = TakeContinued();
  if (Plain() != nullptr || (!resized && !continued)) return false;
  DrawAfresh(resized);
  return true;
}

void TerminalConsole::DrawAfresh(bool resized) {
  const TerminalSize size = SizeOf(output_fd_);
  const int rows = size.rows;
  const int columns = size.columns;
  const TerminalSize lines = LineModeSize(size);
  out_.clear();
  out_ += "\x1b[0m";
  if (rows >= ScreenModel::kRows && columns >= ScreenModel::kColumns) {
    // The shell may have written over everything: the terminal is cleared and all 25 rows
    // drawn from its top row, the cells the run never wrote as blanks.
    // In place of the form shown so far, in the room all forms share.
    ScreenMirror& mirror = display_.emplace<ScreenMirror>(*screen_, room_, 1, columns);
    screen_->SetObserver(&mirror);
    out_ += "\x1b[H\x1b[2J";
    out_ += mirror.Start();
    mirror.DrawnAfresh(columns, rows);
    NoteScrollingRegion();
  } else if (std::holds_alternative<ScreenMirror>(display_)) {
    // From the full screen to line mode: a cleared terminal, the current line at its top.
    out_ += "\x1b[r\x1b[H\x1b[2J";
    screen_->SetObserver(
        &display_.emplace<LineMirror>(*screen_, room_, lines.columns, lines.rows, 1));
    NoteScrollingRegion(false);
    NoteFinalCursor(0, 0);
  } else {
    // Line mode goes on in the size now, the current line written afresh where the terminal's
    // cursor stands.
    std::get<LineMirror>(display_).DrawnAfresh(lines.columns, lines.rows);
    if (!resized) out_ += "\r";
  }
  out_ += kShowCursor;
  Send(out_);
}

void TerminalConsole::Show(const ScreenModel&) {
  ReadWaitingKeys();
  FollowTheTerminal();
  std::string& out = out_;
  out.clear();
  bool bell = false;
  // What every way out leaves of the cursor and its row is prepared here, in room set aside,
  // for a stop or a fatal signal as much as for the end of the run.
  if (TerminalDisplay* display = Display()) {
    display->Paint(out);
    bell = display->TakeBell();
    if (Plain() == nullptr) {
      way_out_.clear();
      display->AppendWayOut(way_out_);
      NoteFinalCursor(0, 0, way_out_);
    }
  }
  if (bell) last_bell_ = clock_.Now();
  Send(out);
}

std::optional<Key> TerminalConsole::WaitKey() {
  if (PlainLines* plain = Plain()) return WaitPlainKey(*plain);
  for (;;) {
    if (const std::optional<Key> key = TakeKeyReadAhead()) return key;
    if (BreakRequested()) return std::nullopt;
    if (FollowTheTerminal()) Show(*screen_);
    CollectKeys(false);  // keys already read whose room has come free
    if (KeysWaiting() > 0) continue;
    const InputRead read = ReadInput(decoder_.HasUnfinished() ? kLoneEscTimeoutMs : -1);
    if (read == InputRead::kInterrupted) return std::nullopt;
    CollectKeys(read == InputRead::kTimeout);
    if (BreakRequested()) return std::nullopt;
  }
}

std::optional<Key> TerminalConsole::WaitPlainKey(PlainLines& plain) {
  if (!plain_keys_.HasWaiting() && BreakRequested()) return std::nullopt;
  const std::optional<Key> key =
      plain_keys_.Next([&](char* room, size_t size) { return ReadPlainInput(plain, room, size); });
  // The end of the input (Ctrl+D) ends the line without the terminal's echo of an Enter.
  if (key == Key::Enter()) plain.LineEntered(!plain_keys_.AtEnd());
  return key;
}

std::optional<size_t> TerminalConsole::ReadPlainInput(PlainLines& plain, char* room, size_t size) {
  for (;;) {
    out_.clear();
    plain.BeforeKeyWait(out_);
    Send(out_);
    if (signals_.WaitForInput(input_fd_, -1) == InputWait::kWoken) return std::nullopt;
    const ssize_t got = read(input_fd_, room, std::min(size, kPlainReadBytes));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (BreakRequested()) return std::nullopt;
      continue;
    }
    // The end of the input (Ctrl+D), or a terminal that has gone.
    if (got <= 0) return size_t{0};
    if (!drop_late_report_) return static_cast<size_t>(got);
    late_report_room_.assign(room, static_cast<size_t>(got));  // within the room set aside
    if (TakeCursorReport(late_report_room_)) drop_late_report_ = false;
    if (!late_report_room_.empty()) {
      std::copy(late_report_room_.begin(), late_report_room_.end(), room);
      return late_report_room_.size();
    }
    if (BreakRequested()) return std::nullopt;
  }
}

TerminalDisplay* TerminalConsole::Display() {
  return std::visit(
      [](auto& form) -> TerminalDisplay* {
        if constexpr (std::is_same_v<std::decay_t<decltype(form)>, std::monostate>) {
          return nullptr;
        } else {
          return &form;
        }
      },
      display_);
}

PlainLines* TerminalConsole::Plain() {
  return std::get_if<PlainLines>(&display_);
}

void TerminalConsole::KeepKeyReadAhead(const Key& key) {
  if (keys_.size() == kKeysAhead) {
    // The keys taken go; those that wait move to the front, within the room set aside.
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(next_key_));
    next_key_ = 0;
  }
  keys_.push_back(key);
}

size_t TerminalConsole::KeysWaiting() const {
  return keys_.size() - next_key_;
}

size_t TerminalConsole::RoomToRead() const {
  const size_t held = KeysWaiting() + decoder_.Waiting();
  return held < kKeysAhead ? kKeysAhead - held : 0;
}

std::optional<Key> TerminalConsole::TakeKeyReadAhead() {
  if (next_key_ == keys_.size()) return std::nullopt;
  const Key key = keys_[next_key_++];
  if (next_key_ == keys_.size()) {
    keys_.clear();
    next_key_ = 0;
  }
  return key;
}

void TerminalConsole::DiscardKeys() {
  keys_.clear();
  next_key_ = 0;
  plain_keys_.Discard();
  decoder_.Clear();
  tcflush(input_fd_, TCIFLUSH);
  signals_.DrainWakeUps();
}

void TerminalConsole::SetAside() {
  out_.reserve(kPaintBytes);
  way_out_.reserve(kWayOutBytes);
  room_.Reserve();
  keys_.reserve(kKeysAhead);
  decoder_.Reserve(kKeyBytes);
  late_report_room_.reserve(kPlainReadBytes);
}

void TerminalConsole::WaitForTone() {
  if (last_bell_) clock_.WaitUntil(*last_bell_ + kToneLength);
}

void TerminalConsole::EndBegins() {
  signals_.HoldBreaks();
}

void TerminalConsole::Close(const ScreenModel& screen) {
  Show(screen);
  if (PlainLines* plain = Plain()) {
    out_.clear();
    plain->Finish(out_);
    Send(out_);
  }
  RestoreTerminal();
  signals_.GiveBack();
  if (screen_ != nullptr) screen_->SetObserver(nullptr);
  screen_ = nullptr;
}

std::optional<CursorReport> TerminalConsole::QueryCursor() {
  Send("\x1b[6n");
  const WaitClock::TimePoint deadline =
      clock_.Now() + std::chrono::milliseconds(kCursorQueryTimeoutMs);
  std::string answer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.Now());
    if (left.count() <= 0) break;
    pollfd watch{input_fd_, POLLIN, 0};
    if (clock_.WaitForInput(&watch, 1, deadline) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(input_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    UndoTranslation(buffer, static_cast<size_t>(got));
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

TerminalConsole::InputRead TerminalConsole::ReadInput(int timeout_ms) {
  char buffer[256];
  // Each byte gives at most one key: what is read fits the room beside the keys that wait.
  const size_t wanted = std::min(sizeof buffer, RoomToRead());
  if (wanted == 0) return InputRead::kInterrupted;
  const InputWait wait = signals_.WaitForInput(input_fd_, timeout_ms);
  if (wait == InputWait::kWoken) return InputRead::kInterrupted;
  if (wait == InputWait::kTimeout) return InputRead::kTimeout;
  const ssize_t got = read(input_fd_, buffer, wanted);
  // A signal came (a stop and a going on among them): the caller looks at what it noted.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return InputRead::kInterrupted;
  if (got <= 0) {
    // The terminal has hung up: nobody can answer the prompt, so the run ends as on a break.
    RequestBreak();
    return InputRead::kInterrupted;
  }
  UndoTranslation(buffer, static_cast<size_t>(got));
  decoder_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
  return InputRead::kBytes;
}

void TerminalConsole::UndoTranslation(char* bytes, size_t length) {
  for (size_t i = 0; i < length && translated_left_ > 0; ++i, --translated_left_) {
    if (bytes[i] == '\n') bytes[i] = '\r';
  }
}

void TerminalConsole::CollectKeys(bool input_idle) {
  // Bytes beyond the room for keys (typed ahead of the cursor query's answer) wait in the
  // decoder until the line editor has taken keys.
  while (KeysWaiting() < kKeysAhead) {
    const std::optional<TerminalKey> key = decoder_.Next(input_idle);
    if (!key) break;
    if (key->is_break) {
      RequestBreak();
    } else {
      KeepKeyReadAhead(key->key);
    }
  }
}

void TerminalConsole::Send(const std::string& bytes) const {
  WriteAll(output_fd_, bytes.data(), bytes.size());  // a terminal that has gone takes nothing
}

}  // namespace qbconv
