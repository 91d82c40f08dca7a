// The console front end for a real terminal: the screen model shown in one of the terminal
// display forms (terminal_display.h), keys read in raw mode. Used when standard input and
// standard output are both terminals.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/console.h"
#include "services/line_mirror.h"
#include "services/plain_lines.h"
#include "services/posix/run_signals.h"
#include "services/posix/wait_clock.h"
#include "services/screen_mirror.h"
#include "services/screen_model.h"
#include "services/stream_dialogue.h"
#include "services/terminal_display.h"
#include "services/terminal_keys.h"

namespace qbconv {

// True when a terminal of type `term` (the TERM variable, null when unset) takes control
// sequences: anything but "dumb" and the empty name.
bool TermTakesControlSequences(const char* term);

// The console on a terminal: in raw mode with the screen mirrored by control sequences, or,
// on a terminal that takes none (by its type, or because it did not answer the cursor query),
// in a plain line form in the terminal's own modes, keys taken as on a stream.
class TerminalConsole : public ConsoleDevice {
 public:
  // Reads keys from `input_fd` and draws on `output_fd`; both must be the same terminal.
  // Without `takes_control_sequences` the plain line form is used and no sequence is sent.
  // The key waits, the cursor query and the tone read and wait on `clock`.
  explicit TerminalConsole(int input_fd = 0, int output_fd = 1, bool takes_control_sequences = true,
                           WaitClock& clock = SystemWaitClock());
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Enters raw mode, reads the terminal's size and cursor and places the model there.
  void Open(ScreenModel& screen) override;
  // Sends what changed in one write; notes a break key typed meanwhile.
  void Show(const ScreenModel& screen) override;
  // Reads what the terminal holds without waiting; a break key among it requests a break.
  void ReadWaitingKeys() override;
  // The next key; nothing when a signal or the break key interrupted the wait.
  std::optional<Key> WaitKey() override;
  // Throws away typed keys, those the terminal still holds included.
  void DiscardKeys() override;
  // Takes the room for what one paint sends and for the keys read ahead.
  void SetAside() override;
  // Waits until a quarter of a second has passed since the last bell.
  void WaitForTone() override;
  // Holds the break signals back until the process exits.
  void EndBegins() override;
  // Gives the terminal back as it was found, the cursor at the model's cursor.
  void Close(const ScreenModel& screen) override;

 private:
  int input_fd_;
  int output_fd_;
  ScreenModel* screen_ = nullptr;  // the model observed between Open and Close
  DisplayRoom room_;               // where every form draws, one form at a time
  // The form shown: the full screen on a terminal of at least 80 x 25, line mode on a smaller
  // one, plain lines on a terminal that takes no control sequences. Held in place, so that
  // switching forms on a resize asks the host for no memory.
  std::variant<std::monostate, ScreenMirror, LineMirror, PlainLines> display_;
  bool takes_control_sequences_;
  StreamKeyReader plain_keys_;     // the plain form's keys, as the bytes of a stream
  bool drop_late_report_ = false;  // a cursor report may still come in the plain form's input
  std::string late_report_room_;   // the plain form's bytes while that report is looked for
  TerminalKeyDecoder decoder_;
  std::vector<Key> keys_;  // keys read ahead of the line editor, from next_key_ on
  size_t next_key_ = 0;
  std::string out_;      // what one paint sends, kept for its room
  std::string way_out_;  // what a way out writes of the cursor's row, kept for its room
  WaitClock& clock_;
  std::optional<WaitClock::TimePoint> last_bell_;
  RunSignals signals_{clock_};
  int translated_left_ = 0;  // input bytes still to come that went through CR-to-LF translation

  // What a read of the terminal's input ended with.
  enum class InputRead { kBytes, kTimeout, kInterrupted };

  // Draws the model afresh after a resize or a stop: on a cleared terminal from its top row
  // when it holds 80 x 25, in line mode otherwise (the current line written afresh).
  void DrawAfresh(bool resized);
  // Looks whether a resize or a stop asks for the model to be drawn afresh, and does so;
  // true when it did.
  bool FollowTheTerminal();
  // Takes over the terminal in the plain line form.
  void OpenPlain(ScreenModel& screen);
  // Keeps `key` after the keys read ahead, within the room set aside for them.
  void KeepKeyReadAhead(const Key& key);
  // How many keys read ahead wait for the line editor.
  size_t KeysWaiting() const;
  // How many bytes may be read from the terminal now without a key finding no room.
  size_t RoomToRead() const;
  // The next of the keys read ahead, if any is left.
  std::optional<Key> TakeKeyReadAhead();
  // The plain line form's key wait: keys as the bytes of a stream, read as the stream
  // dialogue reads them.
  std::optional<Key> WaitPlainKey(PlainLines& plain);
  // Shows the row under the cursor, waits for input and reads at most `size` bytes of it into
  // `room`, a late cursor report taken out: how many, 0 at the end of the input, nothing
  // when a break woke the wait.
  std::optional<size_t> ReadPlainInput(PlainLines& plain, char* room, size_t size);
  // The form shown, nothing before Open.
  TerminalDisplay* Display();
  // The plain form when it is the one shown, else nothing.
  PlainLines* Plain();
  // Reads the cursor position, waiting a short while for the answer.
  std::optional<CursorReport> QueryCursor();
  // Reads what the terminal has sent into the decoder, as much as the room for keys takes,
  // waiting at most `timeout_ms` (-1: until something comes). A terminal that has gone
  // requests a break.
  InputRead ReadInput(int timeout_ms);
  // Turns the decoded bytes into keys while there is room for them; a break key requests a
  // break instead.
  void CollectKeys(bool input_idle);
  // Turns an LF among the bytes read that had waited before raw mode began, which was typed
  // as Enter, into the CR that raw mode delivers for Enter.
  void UndoTranslation(char* bytes, size_t length);
  // Sends `bytes` to the terminal.
  void Send(const std::string& bytes) const;
};

}  // namespace qbconv
