// The console's state at the start of a run and every way back to it: the end of the run, an
// exit without it, a crash (an exception nobody handles) and an abort. Kept in plain globals,
// since the crash handlers give the console back.
#pragma once

#include <windows.h>

namespace qbconv {

// Notes the modes of console `input` and `output`, the cursor, the colours `attribute` and
// the code pages, lets a crash or an abort give them back, and takes the console for the run:
// keys one by one as events (Ctrl+C among them, quick edit kept), window size changes
// reported, the cursor shown.
void TakeConsole(HANDLE input, HANDLE output, WORD attribute);
// Gives back what TakeConsole took (modes, cursor, colours, code pages); safe to call at any
// time and more than once, also from a crash handler.
void RestoreConsole();
// Puts back the crash and abort handlers that TakeConsole found.
void GiveBackCrashHandlers();

}  // namespace qbconv
