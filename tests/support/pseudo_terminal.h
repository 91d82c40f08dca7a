// A pseudo-terminal whose far side a test plays, for the tests of the terminal front end.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace qbconv::testing {

// A pseudo-terminal of a given size: the test types on its keyboard and reads what was sent
// to its screen; the console under test gets the terminal side.
class PseudoTerminal {
 public:
  // Opens a pseudo-terminal of `rows` x `columns` without echo, so that answers typed ahead
  // are not echoed.
  PseudoTerminal(int rows, int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal side, for the console.
  int slave() const { return slave_; }
  // Types `bytes` on the terminal's keyboard. They reach the terminal side a little later:
  // a test that needs them there waits for it (AwaitWaiting).
  void Type(std::string_view bytes) const;
  // Types all of `bytes`, waiting whenever the terminal's input queue is full, as a paste
  // into a terminal emulator does; what the terminal shows meanwhile is kept for Output.
  // Meant for a thread of its own while the console reads.
  void TypeAll(std::string_view bytes);
  // Waits until a read of the terminal side would get at least `count` bytes (in the
  // terminal's line mode: bytes of finished lines); false when that does not happen in 20 s.
  bool AwaitWaiting(int count) const;
  // Everything sent to the terminal so far: a mark is sent after it through a handle of the
  // test's own and read back, so that all that was sent before the call has been read.
  std::string Output();

 private:
  int master_ = -1;
  int slave_ = -1;
  int mark_writer_ = -1;  // the terminal side again, not blocking, for the mark
  std::string output_;
};

// The modes in force on terminal `fd`.
termios Modes(int fd);
// True when two sets of terminal modes are the same in every flag and control character.
bool SameModes(const termios& a, const termios& b);

}  // namespace qbconv::testing
