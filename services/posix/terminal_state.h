// The terminal's state at the start of a run and every way back to it: the end of the run,
// an exit without it, and a signal that ends the process. Kept in plain globals, since signal
// handlers give the terminal back; everything they touch is safe in a signal handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace qbconv {

// Saves the modes of terminal `fd` and switches it to raw mode: keys byte by byte, no echo,
// no signal keys, no input or output translation. False when `fd` is no terminal.
bool EnterRawMode(int fd);
// True while raw mode is in force.
bool InRawMode();
// How many input bytes were already waiting when raw mode began, when the saved modes turned
// CR into LF: those bytes went through that translation, so an LF among them was typed as
// Enter. 0 when nothing waited or the saved modes kept CR.
int BytesTranslatedBeforeRawMode();
// Notes that the run has set a scrolling region, which the way back resets (or, with
// `set` false, that it has reset it itself).
void NoteScrollingRegion(bool set = true);
// Notes the terminal row and column at which the way back leaves the cursor; 0 leaves it
// where it stands. `redraw` (at most kFinalRedrawLength bytes) is written there after the
// move: the cell at column 80 again, so that the terminal waits to wrap after it, or in line
// mode the cursor's row written whole.
inline constexpr size_t kFinalRedrawLength = 2048;
void NoteFinalCursor(int row, int column, std::string_view redraw = {});
// Gives the terminal back: colours and scrolling region reset, cursor visible and put where
// noted, the saved modes in force again. Does nothing when raw mode is not in force. Safe in
// a signal handler; also run at exit.
void RestoreTerminal();
// Leaves raw mode without a byte to the terminal: only the saved modes are put back.
void GiveBackModes();
// Gives the terminal back as RestoreTerminal does, before the process stops; ReenterRawMode
// takes it again when the process goes on. Safe in a signal handler.
void SuspendTerminal();
// Puts raw mode back after a shell that stopped the process has set its own modes, also after
// SuspendTerminal. Safe in a signal handler.
void ReenterRawMode();

}  // namespace qbconv
