// The console's output on a POSIX host: every byte of the dialogue and of the terminal's
// restore goes through WriteAll, which a requested break keeps from waiting for ever on an
// output that takes nothing (a pipe nobody reads, a terminal held by XOFF).
#pragma once

#include <cstddef>

namespace qbconv {

// Writes all `length` bytes of console output to `fd`, retrying after a signal; false when
// `fd` takes no more. A requested break ends a write that waits for room: once a break has
// been requested, what is left is tried once without waiting, and when it does not all go,
// no console output waits again (ConsoleMayWait). Safe in a signal handler.
bool WriteAll(int fd, const char* bytes, size_t length);
// False once a break has been requested or has ended a console write that was stuck: from
// then on console output and the terminal's modes are tried once without waiting for the
// output to drain. Safe in a signal handler.
bool ConsoleMayWait();
// A new run begins: console output that a break found stuck before may wait again.
void LetConsoleOutputWait();

}  // namespace qbconv
