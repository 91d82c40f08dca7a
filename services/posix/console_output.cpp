#include "services/posix/console_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "services/console.h"

namespace qbconv {

namespace {

// Set when a break ended a console write that was stuck; cleared when a run begins.
volatile std::sig_atomic_t console_output_stuck = 0;

// Writes what `fd` takes at once of `bytes`, without waiting for room; false, and console
// output stuck from then on, when not all of it went.
bool WriteWithoutWaiting(int fd, const char* bytes, size_t length) {
  const int flags = fcntl(fd, F_GETFL);
  // Only for this one write: the descriptor may be shared with the shell.
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  if (blocking) fcntl(fd, F_SETFL, flags);
  if (length > 0) console_output_stuck = 1;
  return length == 0;
}

}  // namespace

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    if (!ConsoleMayWait()) return WriteWithoutWaiting(fd, bytes, length);
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;  // a break is looked at above
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool ConsoleMayWait() {
  return console_output_stuck == 0 && !BreakRequested();
}

void LetConsoleOutputWait() {
  console_output_stuck = 0;
}

}  // namespace qbconv
